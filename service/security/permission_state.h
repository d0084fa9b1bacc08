#pragma once
// The vocabulary of session permissions: the seventeen permission ids with
// their setting names, the flag word that tells one permission's state in a
// running session, and the per-session arrays of those words.

#include <array>
#include <cstdint>

#include "base/strings/string.h"

namespace app {

enum permission_t : uint32_t {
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
};

inline constexpr uint32_t permission_count = 17;

// The key segment of a permission in every profile setting ("input", ...);
// null above 16.
const char* permission_name(uint32_t id);
// The setting that held the permission before profiles existed, without
// "tq.security." ("control_input", ...); null for sas,
// modify_forbidden_windows and ids above 16.
const char* permission_legacy_name(uint32_t id);
// The text of a permission in log lines; "ERROR" above 16 (negative ids
// included).
const char* permission_log_name(int32_t id);

class permission_state_t {
 public:
  static constexpr uint32_t allowed = 1;
  static constexpr uint32_t enabled = 2;
  static constexpr uint32_t disabled = 4;
  static constexpr uint32_t supported = 8;

  constexpr permission_state_t() = default;
  constexpr explicit permission_state_t(uint32_t bits) : bits_(bits) {}

  constexpr uint32_t value() const { return bits_; }
  constexpr bool is_allowed() const { return (bits_ & allowed) != 0; }
  constexpr bool is_enabled() const { return (bits_ & enabled) != 0; }
  constexpr bool is_disabled() const { return (bits_ & disabled) != 0; }
  constexpr bool is_supported() const { return (bits_ & supported) != 0; }
  constexpr bool is_forbidden() const { return !is_allowed(); }
  // The disabled bit is not looked at.
  constexpr bool is_active() const {
    return (bits_ & (allowed | enabled | supported)) == (allowed | enabled | supported);
  }

  constexpr void set_allowed(bool on) { set_bit(allowed, on); }
  constexpr void set_supported(bool on) { set_bit(supported, on); }
  constexpr void set_enabled(bool on) {
    bits_ &= ~(enabled | disabled);
    bits_ |= on ? enabled : disabled;
  }
  constexpr void enable() { set_enabled(true); }
  constexpr void disable() { set_enabled(false); }

  // "(enabled disabled allowed supported)" and its kin.
  base::string_t to_string() const;

  friend constexpr bool operator==(permission_state_t a, permission_state_t b) {
    return a.bits_ == b.bits_;
  }

 private:
  constexpr void set_bit(uint32_t bit, bool on) { bits_ = on ? (bits_ | bit) : (bits_ & ~bit); }

  uint32_t bits_ = supported;
};

// One state word per permission id.
class permission_states_t {
 public:
  // Both throw base::invalid_argument_exception_t ("perm", index) above 16.
  permission_state_t& at(uint32_t index);
  permission_state_t get(uint32_t index) const;

 private:
  std::array<permission_state_t, permission_count> states_{};
};

// Tri-state value per permission id (1 yes, 0 no, 2 none), all 2 at first.
struct permission_values_t {
  permission_values_t() { values.fill(2); }
  std::array<int32_t, permission_count> values;
};

}  // namespace app
