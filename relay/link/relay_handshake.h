#pragma once
// The protocol stage of every connection method: the network hello over a
// fresh packet stream, then the relay's acceptance or refusal.

#include "base/error/result.h"
#include "base/strings/string.h"
#include "base/time/deadline.h"
#include "net/packet_stream.h"

namespace tqnet {

class conn_method_t;
class conn_method_listener_t;

// On the stream's owner fiber. result_success with the acceptance stored in
// the method, result_terminated with the refusal stored, result_protocol_error
// for another first packet, else the hello's or the receive's failure.
result_t relay_handshake(conn_method_t& method, packet_stream_t& stream,
                         conn_method_listener_t& listener, base::deadline_t deadline,
                         const base::string_t& client_source);

}  // namespace tqnet
