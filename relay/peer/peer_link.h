#pragma once
// The steps every TCP link between two clients takes once it is connected:
// TLS with the peer context, the u16-framed packet stream over it and the
// network hello with protocol version 1. The TLS client sends the hello;
// the TLS server answers it and learns the peer's hello flags.

#include <cstdint>

#include "base/error/result.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/packet_stream.h"
#include "net/stream.h"
#include "net/tls_context.h"

namespace tqnet {

struct peer_link_t {
  packet_stream_ref_t stream;
  // SHA-1 of the peer certificate; without storage when it showed none.
  base::auto_blob_t fingerprint;
  // The peer's hello flags (server side only).
  std::uint16_t hello_flags = 0;
};

// On the fiber that owns `base`; `step_ms` bounds the handshake and the
// hello each. On success `link.stream` is owned by the calling fiber. An
// `expected_fingerprint` (when it has bytes) pins the peer in the handshake
// itself, so that not one byte of ours reaches another certificate's holder.
result_t secure_peer_link(const stream_ref_t& base, bool tls_client, const tls_context_t& context,
                          std::uint16_t hello_flags, const base::string_t& hello_text,
                          std::uint32_t step_ms, peer_link_t& link,
                          const base::auto_blob_t& expected_fingerprint = base::auto_blob_t());

// True when `fingerprint` is known and equal to `expected`; an unknown
// expected one matches nothing.
bool fingerprint_matches(const base::auto_blob_t& fingerprint, const base::auto_blob_t& expected);

}  // namespace tqnet
