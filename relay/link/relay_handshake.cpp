#include "relay/link/relay_handshake.h"

#include "net/hello.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"

namespace tqnet {

namespace {

constexpr std::uint16_t lowest_version = 2;
constexpr std::uint16_t highest_version = 3;

}  // namespace

relay_handshake_outcome_t relay_handshake(packet_stream_t& stream, i_hello_settings_t& settings,
                                          bool through_proxy, base::deadline_t deadline,
                                          const base::string_t& client_source) {
  relay_handshake_outcome_t outcome;
  // The channel lives for the handshake only; the stream stays with the caller.
  packet_channel_ref_t channel(new packet_channel_t(&stream, true));
  register_network_packet_types(*channel);
  outcome.result = send_hello(*channel, relay_hello_flags(settings, through_proxy), outcome.version,
                              lowest_version, highest_version, client_source,
                              settings.custom_client_id(), deadline);
  if (!result_is_success(outcome.result)) return outcome;

  packet_ref_t packet;
  outcome.result = channel->receive_packet(packet, deadline);
  if (!result_is_success(outcome.result)) return outcome;
  outcome.result = result_t::from_result_code(result_protocol_error);
  if (auto* accept = dynamic_cast<relay_accept_t*>(packet.get())) {
    outcome.accept = relay_accept_ref_t(accept);
    outcome.result = result_t::from_result_code(result_success);
  } else if (auto* refuse = dynamic_cast<relay_refuse_t*>(packet.get())) {
    outcome.refuse = relay_refuse_ref_t(refuse);
    outcome.result = result_t::from_result_code(result_terminated);
  }
  return outcome;
}

}  // namespace tqnet
