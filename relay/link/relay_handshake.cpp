#include "relay/link/relay_handshake.h"

#include "net/hello.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "relay/link/conn_method.h"

namespace tqnet {

namespace {

constexpr std::uint16_t lowest_version = 2;
constexpr std::uint16_t highest_version = 3;

}  // namespace

result_t relay_handshake(conn_method_t& method, packet_stream_t& stream,
                         conn_method_listener_t& listener, base::deadline_t deadline,
                         const base::string_t& client_source) {
  method.set_protocol_version(0);
  // The channel lives for the handshake only; the stream stays with the caller.
  packet_channel_ref_t channel(new packet_channel_t(&stream, true));
  register_network_packet_types(*channel);
  std::uint16_t version = 0;
  const result_t hello = send_hello(*channel, relay_hello_flags(listener, method.uses_proxy()),
                                    version, lowest_version, highest_version, client_source,
                                    listener.custom_client_id(), deadline);
  method.set_protocol_version(version);
  if (!result_is_success(hello)) return hello;

  packet_ref_t packet;
  const result_t received = channel->receive_packet(packet, deadline);
  if (!result_is_success(received)) return received;
  if (!packet) return result_t::from_result_code(result_protocol_error);
  if (auto* accept = dynamic_cast<relay_accept_t*>(packet.get())) {
    method.set_accept_reply(relay_accept_ref_t(accept));
    return result_t::from_result_code(result_success);
  }
  if (auto* refuse = dynamic_cast<relay_refuse_t*>(packet.get())) {
    method.set_terminate_reply(relay_refuse_ref_t(refuse));
    return result_t::from_result_code(result_terminated);
  }
  return result_t::from_result_code(result_protocol_error);
}

}  // namespace tqnet
