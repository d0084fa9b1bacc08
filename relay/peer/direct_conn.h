#pragma once
// The client connection to a peer by address: its actor "direct_client_conn"
// connects (TCP with keep-alive, TLS as client, the hello) or takes a link
// the connection manager accepted, then serves virtual connections until
// the link ends. A connection by address has no relay to vouch for the
// peer's certificate unless it named one: then that one is pinned before our
// hello. Otherwise the first fingerprint seen for an address is kept and a
// later, different one is refused (trust on first use).

#include <cstdint>

#include "base/containers/list.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "net/address/net_address.h"
#include "net/packet_stream.h"
#include "net/tls_context.h"
#include "relay/vconn/client_conn.h"

namespace tqnet {

// The fingerprints seen per peer address, in memory for the life of the
// connection manager; bounded, the oldest entry gives way.
class peer_fingerprints_t {
 public:
  static constexpr std::uint32_t capacity = 256;
  // True when the address had no fingerprint yet (it is recorded now) or
  // had this one.
  bool check_and_record(const net_address_t& address, const base::auto_blob_t& fingerprint);
  // Records the fingerprint for the address in place of any other (the
  // relay vouched for it).
  void replace(const net_address_t& address, const base::auto_blob_t& fingerprint);
  // The fingerprint recorded for the address; without storage when none is.
  base::auto_blob_t recorded(const net_address_t& address) const;
  std::uint32_t count() const { return entries_.count(); }

 private:
  struct entry_t {
    base::string_t address;
    base::auto_blob_t fingerprint;
  };
  base::data::list_t<entry_t> entries_;
};

class direct_client_conn_t : public client_conn_t {
 public:
  static constexpr std::uint32_t step_ms = 15000;

  // `known` may be null (no check of the fingerprint); `expected`, when
  // not empty, is the certificate the relay named for the peer.
  direct_client_conn_t(vconn_routing_t* manager, const tls_context_ref_t& context,
                       const net_address_t& peer, const base::string_t& hello_text,
                       peer_fingerprints_t* known = nullptr,
                       const base::auto_blob_t& expected = base::auto_blob_t());
  ~direct_client_conn_t() override;

  // Before start: the link to use instead of connecting; detached from its
  // fiber by the caller.
  void set_stream(const packet_stream_ref_t& stream, const base::auto_blob_t& fingerprint);
  void start() override;
  base::auto_blob_t peer_fingerprint() override { return fingerprint_; }
  const net_address_t& peer_address() const { return peer_; }
  // Tests shorten the connect steps.
  void set_step_timeout(std::uint32_t ms) { step_timeout_ms_ = ms; }

 private:
  void run();
  result_t connect();

  base::logger_t logger_;
  tls_context_ref_t context_;
  net_address_t peer_;
  packet_stream_ref_t stream_;
  base::auto_blob_t fingerprint_;
  base::auto_blob_t expected_;
  base::string_t hello_text_;
  peer_fingerprints_t* known_;
  std::uint32_t step_timeout_ms_ = step_ms;
};

using direct_client_conn_ref_t = base::auto_acquire_t<direct_client_conn_t>;

// The link loop both client connections run once they have a link: the
// channel, the connection scope (final), reading, then every message until
// the link ends or the actor is asked to quit.
void run_client_link(client_conn_t& connection, const packet_stream_ref_t& stream,
                     base::logger_t& logger);

}  // namespace tqnet
