#pragma once
// One permission profile: its name, password hash and salt, a value and a
// forced flag per permission, the values changeable in the accept window,
// and the profile's own switches. Its compact text form (lower-case hex of
// a fixed layout) travels in packets and settings maps.

#include <cstdint>

#include "base/strings/string.h"
#include "protocol/records/permission.h"

namespace app {

class permission_profile_t {
 public:
  // A value counts as on when it is non-zero with bit 1 ignored; 2 means
  // "not set".
  static bool counts_as_on(std::int32_t value) { return (value & ~2) != 0; }

  std::int32_t permission(std::uint32_t index) const {
    return index < permission_count ? permissions[index] : 0;
  }
  void set_permission(std::uint32_t index, std::int32_t value) {
    if (index < permission_count) permissions[index] = value;
  }
  // Whether the value counts as on; `forced` gets its forced flag.
  bool is_permission_on(std::uint32_t index, bool* forced = nullptr) const {
    if (forced != nullptr) *forced = is_permission_forced(index);
    return counts_as_on(permission(index));
  }
  bool is_permission_forced(std::uint32_t index) const {
    return index < permission_count && permission_forced[index];
  }
  bool is_changeable_in_accept_window(std::uint32_t index) const {
    return index < permission_count && counts_as_on(changeable_in_accept_window[index]);
  }
  bool is_password_forced() const { return password_hash_forced || password_salt_forced; }
  bool is_enabled() const { return counts_as_on(enabled); }
  bool is_shown_in_accept_window() const { return counts_as_on(show_in_accept_window); }
  bool can_switch_profile() const { return counts_as_on(can_switch); }
  bool has_password() const { return !password_hash_text.empty(); }

  // Name, the three blocks and six words, as lower-case hex; hash, salt and
  // their forced flags are not part of it.
  base::string_t to_text() const;
  // False for a malformed or short text; fields read before the failure
  // keep their new values. Never throws.
  static bool from_text(const base::string_t& text, permission_profile_t& record);

  base::string_t name;
  base::string_t password_hash_text;
  base::string_t password_salt_text;
  bool name_forced = false;
  bool password_hash_forced = false;
  bool password_salt_forced = false;
  std::int32_t permissions[permission_count] = {};
  bool permission_forced[permission_count] = {};
  std::int32_t changeable_in_accept_window[permission_count] = {};
  std::int32_t enabled = 0;
  std::int32_t show_in_accept_window = 0;
  std::int32_t can_switch = 0;
  bool enabled_forced = false;
  bool show_in_accept_window_forced = false;
  bool can_switch_forced = false;
};

}  // namespace app
