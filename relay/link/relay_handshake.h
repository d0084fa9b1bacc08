#pragma once
// The protocol stage of every connection method: the network hello over a
// fresh packet stream, then the relay's acceptance or refusal.

#include <cstdint>

#include "base/error/result.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "net/hello_settings.h"
#include "net/packet_stream.h"
#include "relay/link/relay_replies.h"

namespace tqnet {

struct relay_handshake_outcome_t {
  // result_success with `accept`, result_terminated with `refuse`,
  // result_protocol_error for another first packet, else the hello's or the
  // receive's failure.
  result_t result;
  // What the hello settled on (0 when it did not get that far).
  std::uint16_t version = 0;
  relay_accept_ref_t accept;
  relay_refuse_ref_t refuse;
};

// On the stream's owner fiber. `through_proxy` sets the hello's proxy flag.
relay_handshake_outcome_t relay_handshake(packet_stream_t& stream, i_hello_settings_t& settings,
                                          bool through_proxy, base::deadline_t deadline,
                                          const base::string_t& client_source);

}  // namespace tqnet
