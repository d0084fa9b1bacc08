#pragma once
// Session permissions by index, the state word a permission notice carries,
// and the code each permission travels as.

#include <cstdint>

namespace app {

enum permission_t : std::uint32_t {
  permission_input = 0,
  permission_audio = 1,
  permission_clipboard = 2,
  permission_block_input = 3,
  permission_sas = 4,
  permission_file_manager = 5,
  permission_lock_desk = 6,
  permission_record_session = 7,
  permission_whiteboard = 8,
  permission_tcp_tunnel = 9,
  permission_vpn = 10,
  permission_privacy_feature = 11,
  permission_clipboard_files = 12,
  permission_restart = 13,
  permission_sysinfo = 14,
  permission_user_pointer = 15,
  permission_modify_forbidden_windows = 16,
  permission_count = 17,
};

enum permission_state_t : std::uint32_t {
  permission_allowed = 1,
  permission_enabled = 2,
  permission_disabled = 4,
  permission_supported = 8,
};

// The wire code of a permission; 0 for an index above 16.
std::uint32_t permission_wire_code(std::uint32_t permission);
// The index of a wire code; permission_count for a code no permission has.
std::uint32_t permission_from_wire_code(std::uint32_t code);

}  // namespace app
