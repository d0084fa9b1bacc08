#include "config/store/key_check.h"

#include <cstring>

#include "base/strings/key_prefix.h"

namespace config {

namespace {

// Upper-case letters appear in the ids of permission profiles, which are
// upper-case hex numbers.
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

}  // namespace

bool config_key_is_valid(const base::string_t& key, const char* prefix) {
  if (prefix == nullptr) return false;
  const uint32_t prefix_length = static_cast<uint32_t>(std::strlen(prefix));
  const char* text = key.c_str();
  // The prefix, its dot and at least one more character.
  if (key.length() < prefix_length + 2) return false;
  if (std::memcmp(text, prefix, prefix_length) != 0 || text[prefix_length] != '.') return false;
  for (uint32_t i = prefix_length + 1; i < key.length(); ++i) {
    if (!is_key_char(text[i])) return false;
  }
  return true;
}

bool config_key_is_valid(const base::string_t& key) {
  return config_key_is_valid(key, base::key_prefix());
}

bool config_key_is_secret(const base::string_t& key) {
  return key == "tq.tqnet.pkey" || key == "tq.tqnet.two_factor_key";
}

}  // namespace config
