// Every other peer-link session packet. Ids repeat across the feature
// registries, so the first byte picks one of three: the authentication
// dialogue, the session channel's features, or tunnels and VPN.

#include "fuzz/session_packet_fuzz_util.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/input_packets.h"
#include "protocol/peer/tunnel_packets.h"

namespace {

using base::prot::packet_registry_t;
using fuzz::add_packets;

// The caller owns the returned registry, and nothing here frees it. A group other than 0, 1 or 2
// falls through to the last branch.
packet_registry_t* make_registry(int group) {
  auto* registry = new packet_registry_t();
  if (group == 0) {
    // Each class is filed under the upper part of its header word (header_word >> 8), so classes
    // in one list need distinct ids for the reader to tell them apart.
    add_packets<
        app::session_request_packet_t, app::session_reply_packet_t, app::session_packet_02_b_t,
        app::auth_challenge_packet_t, app::auth_response_packet_t, app::session_packet_05_t,
        app::session_packet_18_t, app::session_packet_1a_t, app::session_packet_1f_t,
        app::session_capabilities_packet_t, app::session_packet_4a_t, app::session_packet_4b_t,
        app::rate_limit_packet_t, app::session_properties_packet_t>(*registry);
  } else if (group == 1) {
    add_packets<app::key_packet_t, app::key_event_packet_t, app::text_input_packet_t,
                app::session_packet_0f_t, app::input_feedback_packet_t,
                app::cursor_position_packet_t, app::display_list_packet_t, app::session_packet_09_t,
                app::session_packet_0a_b_t, app::cursor_packet_t, app::visible_area_packet_t,
                app::session_packet_14_b_t, app::session_packet_1d_t, app::session_packet_49_t,
                app::session_packet_52_t, app::whiteboard_stroke_start_packet_t,
                app::whiteboard_stroke_end_packet_t, app::whiteboard_tool_packet_t,
                app::permission_notice_packet_t, app::session_option_packet_t,
                app::option_reply_packet_t, app::feature_control_packet_t, app::session_packet_4d_t,
                app::audio_data_packet_t, app::session_packet_1b_t, app::thumbnail_packet_t,
                app::terminal_user_packet_t>(*registry);
    // 0x1e is the key event here; the system information report has its
    // own registry slot below.
  } else if (group == 2) {
    add_packets<app::tunnel_open_packet_t, app::tunnel_data_packet_t, app::tunnel_close_packet_t,
                app::tunnel_config_packet_t, app::vpn_packet_40_t, app::vpn_data_packet_t,
                app::vpn_address_config_packet_t>(*registry);
  } else {
    add_packets<app::system_info_packet_t>(*registry);
  }
  return registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no byte to pick a registry with. A single byte passes and gives an empty
  // stream, which reads no packet.
  if (size == 0 || size > fuzz::max_input) return 0;
  // Built on the first input that gets past the size check, then reused by later ones. The order
  // matters, since the position in the array is the group number.
  static packet_registry_t* registries[4] = {make_registry(0), make_registry(1), make_registry(2),
                                             make_registry(3)};
  // The mask keeps the index within the four slots: 0x06 & 3 is 2, the tunnel and VPN registry.
  // The stream starts at data + 1, so the picking byte is not taken for a packet id.
  fuzz::read_packet_stream(*registries[data[0] & 3], data + 1, static_cast<uint32_t>(size - 1));
  return 0;
}
