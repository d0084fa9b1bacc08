#include "session/incoming/backend/permission_switch.h"

#include <cctype>

#include "protocol/records/permission.h"
#include "session/incoming/incoming_permissions.h"

namespace app {
namespace {

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool is_permission_switch(std::string_view line) {
  return line.substr(0, permission_switch_prefix.size()) == permission_switch_prefix;
}

std::optional<permission_switch_t> parse_permission_switch(std::string_view line,
                                                           std::string& error) {
  error.clear();
  if (!is_permission_switch(line)) {
    error = "not a permission switch";
    return std::nullopt;
  }
  std::string_view rest = line.substr(permission_switch_prefix.size());
  permission_switch_t result;
  const std::size_t space = rest.find(' ');
  const std::string_view state = rest.substr(0, space);
  if (state == "on") {
    result.on = true;
  } else if (state != "off") {
    error = "a permission switch needs on or off";
    return std::nullopt;
  }
  const std::string_view name =
      space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    if (same_text(name, permission_log_name(i))) {
      result.permission = i;
      return result;
    }
  }
  error = "no permission is named \"" + std::string(name) + "\"";
  return std::nullopt;
}

}  // namespace app
