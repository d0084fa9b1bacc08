#pragma once
// Session permissions by index, the state word of a permission in a
// session (a permission notice carries it), and the code each permission
// travels as.

#include <cstdint>

#include "base/strings/string.h"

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

// The state of one permission in a running session: allowed (granted),
// enabled (switched on), disabled (switched off) and supported bits.
inline constexpr std::uint32_t permission_allowed = 1;
inline constexpr std::uint32_t permission_enabled = 2;
inline constexpr std::uint32_t permission_disabled = 4;
inline constexpr std::uint32_t permission_supported = 8;

class permission_state_t {
 public:
  constexpr permission_state_t() = default;
  constexpr explicit permission_state_t(std::uint32_t bits) : bits_(bits) {}

  constexpr std::uint32_t value() const { return bits_; }
  constexpr bool is_allowed() const { return (bits_ & permission_allowed) != 0; }
  constexpr bool is_enabled() const { return (bits_ & permission_enabled) != 0; }
  constexpr bool is_disabled() const { return (bits_ & permission_disabled) != 0; }
  constexpr bool is_supported() const { return (bits_ & permission_supported) != 0; }
  constexpr bool is_forbidden() const { return !is_allowed(); }
  // The disabled bit is not looked at.
  constexpr bool is_active() const {
    constexpr std::uint32_t mask = permission_allowed | permission_enabled | permission_supported;
    return (bits_ & mask) == mask;
  }

  constexpr void set_allowed(bool on) { set_bit(permission_allowed, on); }
  constexpr void set_supported(bool on) { set_bit(permission_supported, on); }
  constexpr void set_enabled(bool on) {
    bits_ &= ~(permission_enabled | permission_disabled);
    bits_ |= on ? permission_enabled : permission_disabled;
  }
  constexpr void enable() { set_enabled(true); }
  constexpr void disable() { set_enabled(false); }

  // "(enabled disabled allowed supported)" and its kin.
  base::string_t to_string() const;

  friend constexpr bool operator==(permission_state_t a, permission_state_t b) {
    return a.bits_ == b.bits_;
  }

 private:
  constexpr void set_bit(std::uint32_t bit, bool on) {
    bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
  }

  std::uint32_t bits_ = permission_supported;
};

// One state word per permission.
class permission_states_t {
 public:
  // Both throw base::invalid_argument_exception_t ("perm", index) above 16.
  permission_state_t& at(std::uint32_t index);
  permission_state_t get(std::uint32_t index) const;

 private:
  permission_state_t states_[permission_count] = {};
};

// A tri-state value per permission (1 yes, 0 no, 2 none), all 2 at first.
struct permission_values_t {
  permission_values_t() {
    for (std::int32_t& value : values) value = 2;
  }
  std::int32_t values[permission_count];
};

// The wire code of a permission; 0 for an index above 16.
std::uint32_t permission_wire_code(std::uint32_t permission);
// The index of a wire code; permission_count for a code no permission has.
std::uint32_t permission_from_wire_code(std::uint32_t code);

}  // namespace app
