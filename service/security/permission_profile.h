#pragma once
// One permission profile: a named set of tri-state permission values (1
// yes, 0 no, 2 not set) with the flags telling which values a policy
// forces, an optional password hash and salt, and the compact text form in
// which profiles travel in maps and packets.

#include <array>
#include <cstdint>

#include "base/strings/string.h"
#include "service/security/permission_state.h"

namespace app {

// Neither 0 (no) nor 2 (not set).
constexpr bool tri_state_is_yes(int32_t value) { return value != 0 && value != 2; }

struct permission_profile_t {
  base::string_t name;
  bool name_forced = false;
  base::string_t pwd;  // password hash, lower-case hex
  bool pwd_forced = false;
  base::string_t salt;  // lower-case hex
  bool salt_forced = false;
  std::array<int32_t, permission_count> permissions{};
  std::array<bool, permission_count> permission_forced{};
  std::array<int32_t, permission_count> changeable_in_accept_window{};
  int32_t enabled = 0;
  bool enabled_forced = false;
  int32_t show_in_accept_window = 0;
  bool show_in_accept_window_forced = false;
  int32_t can_switch_profile_value = 0;
  bool can_switch_profile_forced = false;

  // Ids above 16 read as "no" and are not stored.
  bool permission(uint32_t id, bool* forced = nullptr) const;
  void set_permission(uint32_t id, int32_t value);
  bool is_permission_forced(uint32_t id) const;
  bool is_changeable_in_accept_window(uint32_t id) const;

  bool is_enabled() const { return tri_state_is_yes(enabled); }
  void set_enabled(int32_t value) { enabled = value; }
  bool is_enabled_forced() const { return enabled_forced; }
  bool is_shown_in_accept_window() const { return tri_state_is_yes(show_in_accept_window); }
  void set_shown_in_accept_window(int32_t value) { show_in_accept_window = value; }
  bool can_switch_profile() const { return tri_state_is_yes(can_switch_profile_value); }

  const base::string_t& password_hash() const { return pwd; }
  void set_password_hash(const base::string_t& hash) { pwd = hash; }
  void set_salt(const base::string_t& value) { salt = value; }
  bool has_password() const { return !pwd.empty(); }
  bool is_password_forced() const { return pwd_forced || salt_forced; }

  // Lower-case hex of 193 + n bytes (n the name's length); hash, salt and
  // their forced flags are not carried.
  base::string_t to_text() const;
  // False for any malformed or short text; fields read before the fault
  // keep their new values, hash and salt are never touched.
  bool from_text(const base::string_t& text);
  // The same on the decoded bytes.
  bool from_bytes(const uint8_t* bytes, uint32_t size);
};

}  // namespace app
