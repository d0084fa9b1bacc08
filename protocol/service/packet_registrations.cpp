#include "protocol/service/packet_registrations.h"

#include <array>

#include "base/wire/data_reader.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/telemetry_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/account_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/message_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/roster_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/service/session_queue_packet.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "protocol/session/vpn_control_packets.h"

namespace app {
namespace {

template <class... P>
constexpr auto types_of() {
  return std::array<service_packet_type_t, sizeof...(P)>{service_packet_type<P>()...};
}

// The classes of the role-process link (sets 1 and 2), and the account
// request, which the account adapter registers itself.
constexpr auto role_process_types =
    types_of<connect_request_packet_t, channel_envelope_packet_t, service_packet_07_t,
             service_packet_12_t, client_info_packet_t, service_packet_16_t, service_packet_19_t,
             service_packet_1a_t, service_packet_1b_t, service_packet_1d_t, roster_items_packet_t,
             service_packet_23_t, client_identity_packet_t, online_status_query_packet_t,
             session_packet_2d_t, service_packet_2e_t, claim_alias_packet_t, service_packet_31_t,
             service_packet_33_t, message_request_packet_t, service_packet_37_t,
             notice_request_packet_t, service_packet_38_t, discovery_enable_packet_t,
             discovery_disable_packet_t, discovery_subscribe_packet_t, backend_process_packet_t,
             session_packet_45_t, message_event_packet_t, service_list_packet_t,
             wol_request_packet_t, service_packet_4f_t, tunnel_script_reply_packet_t,
             two_factor_request_packet_t, relay_address_list_packet_t, usage_event_packet_t,
             invitation_packet_t, invitation_check_reply_packet_t, zaro_config_packet_t,
             config_merged_packet_t, account_request_packet_t, service_packet_66_t,
             session_packet_67_t, service_packet_6a_t, service_packet_6b_t, service_packet_6c_t,
             service_packet_6d_t, service_packet_6e_t, service_packet_72_t, service_packet_75_t,
             service_packet_76_t, session_queue_packet_t, screen_recording_packet_t,
             proxy_password_packet_t, access_secret_packet_t>();

// The classes of a session host's session-process link (sets 4 and 5), and
// 0x43 of its VPN component.
constexpr auto session_process_types =
    types_of<connect_request_packet_t, session_packet_01_t, channel_envelope_packet_t,
             outgoing_recording_packet_t, password_answer_packet_t, session_result_packet_t,
             session_packet_0c_t, session_packet_0e_t, incoming_recording_packet_t,
             session_packet_14_t, session_packet_15_t, session_action_packet_t, session_packet_1e_t,
             playback_control_packet_t, session_permissions_packet_t, session_refusal_packet_t,
             tunnel_setup_packet_t, vpn_address_packet_t, session_packet_51_t,
             session_wake_packet_t, tunnel_script_reply_packet_t, session_packet_5a_t,
             invitation_check_reply_packet_t, text_map_packet_t, session_packet_77_t,
             screen_recording_packet_t>();

// The classes of a peer connection (sets 3 and 6).
constexpr auto peer_connection_types =
    types_of<session_request_packet_t, session_reply_packet_t, session_packet_02_b_t,
             auth_challenge_packet_t, auth_response_packet_t, session_packet_05_t,
             permission_notice_packet_t, session_packet_18_t, session_packet_1a_t,
             session_packet_1f_t, session_capabilities_packet_t, file_transfer_packet_28_t,
             file_transfer_packet_29_t, session_packet_4a_t, session_packet_4b_t,
             session_packet_4d_t, rate_limit_packet_t, session_properties_packet_t>();

constexpr auto application_object_types =
    types_of<peer_answer_packet_t, online_status_packet_t, alias_claim_answer_packet_t,
             notice_packet_t, relay_address_list_packet_t, two_factor_reply_packet_t,
             zaro_config_packet_t, session_packet_67_t, access_secret_reply_packet_t>();
constexpr auto macos_frontend_types = types_of<session_packet_2d_t, backend_process_packet_t>();
constexpr auto macos_backend_types = types_of<session_packet_45_t, zaro_config_packet_t>();
constexpr auto frontend_types =
    types_of<roster_reply_packet_t, service_packet_24_t, service_packet_32_t, service_packet_34_t,
             message_packet_t, service_packet_37_t, tunnel_script_packet_t, message_notice_packet_t,
             two_factor_reply_packet_t, account_packet_65_t, invitation_packet_t,
             invitation_notice_packet_t>();
constexpr auto outgoing_session_types =
    types_of<session_packet_01_t, auth_state_packet_t, session_result_packet_t, session_packet_0c_t,
             session_packet_14_t, session_packet_15_t, session_action_packet_t, session_packet_1e_t,
             peer_capabilities_packet_t, playback_control_packet_t, session_refusal_packet_t,
             vpn_packet_44_t, session_packet_4e_t, session_packet_5a_t, text_map_packet_t>();
constexpr auto incoming_session_types =
    types_of<session_start_packet_t, session_result_packet_t, session_credential_packet_t,
             session_action_packet_t, session_permissions_packet_t, vpn_address_packet_t,
             vpn_packet_44_t, session_packet_4e_t, invitation_check_packet_t, text_map_packet_t>();
constexpr auto telemetry_types = types_of<telemetry_reply_packet_t>();

template <std::size_t n>
const service_packet_type_t* find_in(const std::array<service_packet_type_t, n>& types,
                                     std::uint8_t id) {
  for (const service_packet_type_t& type : types) {
    if (type.id == id) return &type;
  }
  return nullptr;
}

template <std::size_t n>
void bind_all(base::prot::packet_registry_t& registry,
              const std::array<service_packet_type_t, n>& types) {
  for (const service_packet_type_t& type : types) registry.add_factory(type.id, type.decoder());
}

}  // namespace

service_link_t link_of(registration_set_t set) {
  switch (set) {
    case registration_set_t::role_link_accept:
    case registration_set_t::role_link_serve:
      return service_link_t::role_process;
    case registration_set_t::playback_session:
    case registration_set_t::session_process:
      return service_link_t::session_process;
    case registration_set_t::incoming_connection:
    case registration_set_t::session_peer:
      break;
  }
  return service_link_t::peer_connection;
}

const service_packet_type_t* find_service_packet_type(service_link_t link, std::uint8_t id) {
  switch (link) {
    case service_link_t::role_process:
      return find_in(role_process_types, id);
    case service_link_t::session_process:
      return find_in(session_process_types, id);
    case service_link_t::peer_connection:
      break;
  }
  return find_in(peer_connection_types, id);
}

void bind_decoders(base::prot::packet_registry_t& registry, decoder_set_t set) {
  switch (set) {
    case decoder_set_t::application_objects:
      return bind_all(registry, application_object_types);
    case decoder_set_t::macos_frontend:
      return bind_all(registry, macos_frontend_types);
    case decoder_set_t::macos_backend:
      return bind_all(registry, macos_backend_types);
    case decoder_set_t::frontend:
      return bind_all(registry, frontend_types);
    case decoder_set_t::outgoing_session:
      return bind_all(registry, outgoing_session_types);
    case decoder_set_t::incoming_session:
      return bind_all(registry, incoming_session_types);
    case decoder_set_t::telemetry:
      return bind_all(registry, telemetry_types);
  }
}

service_packet_table_t::service_packet_table_t() : logger_("service_packets") {}

bool service_packet_table_t::register_type(const service_packet_type_t& type) {
  if (registry_.has_factory(type.id)) {
    if (factories_[type.id] != type.factory) {
      logger_.error("packet id 0x%02x already holds another class; registration refused",
                    unsigned{type.id});
      return false;
    }
  } else {
    registry_.add_factory(type.id, type.decoder());
    factories_[type.id] = type.factory;
  }
  raw_copy_[type.id] = 0;
  return true;
}

bool service_packet_table_t::register_set(registration_set_t set, std::uint32_t session_kind) {
  const service_link_t link = link_of(set);
  bool all = true;
  auto add = [&](std::uint8_t id) {
    const service_packet_type_t* type = find_service_packet_type(link, id);
    if (!type) {
      logger_.error("no class for packet id 0x%02x on this link", unsigned{id});
      all = false;
      return;
    }
    all = register_type(*type) && all;
  };
  for (const std::uint8_t id : registration_ids(set)) add(id);
  if (set == registration_set_t::session_process && session_kind == screen_recording_session_kind) {
    add(screen_recording_id);
  }
  return all;
}

fiber::msg_ref_t service_packet_table_t::decode(void* source, base::prot::data_reader_t& reader,
                                                std::uint16_t second_word) {
  tqnet::packet_ref_t packet = registry_.read_packet(reader);
  if (!packet) return fiber::msg_ref_t();
  const tqnet::packet_msg_factory_t factory = factories_[packet->id()];
  if (!factory) {
    logger_.error("packet id 0x%02x has a decoder but no message factory", unsigned{packet->id()});
    return fiber::msg_ref_t();
  }
  return factory(source, packet, 0, second_word);
}

}  // namespace app
