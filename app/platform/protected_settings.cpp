#include "app/platform/protected_settings.h"

#include <cstring>
#include <set>
#include <utility>

#include "base/strings/string.h"
#include "config/store/config_location.h"
#include "config/store/key_check.h"

namespace app {

namespace {

// Written by the Permissions page and the profile editor; whatever else
// sits in the files stays the administrator's business.
constexpr const char* exact_keys[] = {
    "tq.security.frontend_clipboard", "tq.security.frontend_clipboard_files",
    "tq.security.sess.lock_remote_account", "tq.tqnet.pwd_hash", "tq.tqnet.pwd_salt"};
constexpr char profiles_prefix[] = "tq.security.permission_profiles.";
// The older per-permission keys the default ("tq.security.<name>") and the
// unattended-access profile ("tq.security.uaccess.<name>") still keep.
constexpr const char* legacy_names[] = {
    "hear_audio", "control_input", "sync_clipbrd", "clipboard.files", "block_input",
    "restart",    "file_manager",  "lock_account", "sysinfo",         "whiteboard",
    "tcp_tunnel", "vpn",           "user_pointer", "privacy_feature", "record_session"};

bool is_legacy_key(const std::string& key) {
  for (const char* segment : {"tq.security.", "tq.security.uaccess."}) {
    if (key.rfind(segment, 0) != 0) continue;
    for (const char* name : legacy_names)
      if (key.compare(std::strlen(segment), std::string::npos, name) == 0) return true;
  }
  return false;
}

bool location_taken(int32_t location) {
  return location == config::config_location_system || location == config::config_location_service;
}

}  // namespace

bool protected_setting_may_be_written(const std::string& key) {
  if (!config::config_key_is_valid(base::string_t(key.c_str()), "tq") ||
      config::config_key_is_secret(base::string_t(key.c_str()))) {
    return false;
  }
  for (const char* exact : exact_keys)
    if (key == exact) return true;
  if (is_legacy_key(key)) return true;
  return key.size() > sizeof profiles_prefix - 1 && key.rfind(profiles_prefix, 0) == 0;
}

std::string format_protected_request(const protected_changes_t& changes) {
  std::string text;
  for (const protected_change_t& change : changes) {
    text += change.removed ? "remove " : "set ";
    text += std::to_string(change.location) + " " + change.key + "=";
    if (!change.removed) text += base::string_t(change.value.c_str()).escaped().c_str();
    text += "\n";
  }
  return text;
}

bool parse_protected_request(const std::string& text, protected_changes_t& changes,
                             std::string& error) {
  changes.clear();
  if (text.size() > protected_request_limit) {
    error = "request too large";
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    error = "a zero byte in the request";
    return false;
  }
  std::set<std::pair<int32_t, std::string>> named;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      error = "the last line has no end";
      return false;
    }
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    protected_change_t change;
    std::size_t rest = 0;
    if (line.rfind("set ", 0) == 0) {
      rest = 4;
    } else if (line.rfind("remove ", 0) == 0) {
      change.removed = true;
      rest = 7;
    } else {
      error = "a line that is neither set nor remove";
      return false;
    }
    const std::size_t space = line.find(' ', rest);
    const std::size_t equals = line.find('=', rest);
    if (space == std::string::npos || equals == std::string::npos || equals < space) {
      error = "a line without location and key";
      return false;
    }
    const std::string location = line.substr(rest, space - rest);
    if (location == std::to_string(config::config_location_system)) {
      change.location = config::config_location_system;
    } else if (location == std::to_string(config::config_location_service)) {
      change.location = config::config_location_service;
    }
    if (!location_taken(change.location)) {
      error = "a location other than the system-wide files";
      return false;
    }
    change.key = line.substr(space + 1, equals - space - 1);
    if (!protected_setting_may_be_written(change.key)) {
      error = "the key \"" + change.key + "\" is not a protected setting";
      return false;
    }
    const std::string value = line.substr(equals + 1);
    if (change.removed && !value.empty()) {
      error = "a removal with a value";
      return false;
    }
    change.value = base::string_t(value.c_str()).unescaped().c_str();
    if (!named.emplace(change.location, change.key).second) {
      error = "the key \"" + change.key + "\" twice";
      return false;
    }
    changes.push_back(std::move(change));
  }
  return true;
}

}  // namespace app
