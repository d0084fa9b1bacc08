#pragma once
// The writes to the system-wide settings files ("system.conf",
// "service.conf") that the frontend asks the privileged helper for: the
// keys the settings pages may change there, and the request text handed
// over in a caller-owned file, one "set|remove <location> <key>=<value>"
// line per change, values escaped as in a settings file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct protected_change_t {
  int32_t location = 0;  // config_location_system or config_location_service
  std::string key;
  std::string value;
  bool removed = false;

  bool operator==(const protected_change_t&) const = default;
};
using protected_changes_t = std::vector<protected_change_t>;

// Larger request files are refused unread.
inline constexpr std::size_t protected_request_limit = 64 * 1024;

// A key the settings pages write to the protected files: the connection
// defaults of the Permissions page, the permission profiles with the older
// per-permission keys they still write, and the unattended-access
// password's hash and salt.
bool protected_setting_may_be_written(const std::string& key);

std::string format_protected_request(const protected_changes_t& changes);
// False, with `error` set and `changes` unspecified, for a request with a
// bad line, a location other than the two files', a key that is not a
// protected setting or a key named twice for one file.
bool parse_protected_request(const std::string& text, protected_changes_t& changes,
                             std::string& error);

}  // namespace app
