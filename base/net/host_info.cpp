#include "base/net/host_info.h"

#include "base/strings/key_prefix.h"

#include <string>

#include "platform/console_user.h"
#include "platform/host_name.h"

namespace base {

namespace {

string_t from_std(const std::string& text) {
  return string_t(string_t::native, text.data(), static_cast<int64_t>(text.size()));
}

bool alias_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

string_t host_name() {
  std::string name = platform::host_name();
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return from_std(name);
}

string_t make_host_alias(const string_t& prefix, const string_t& suffix) {
  string_t alias = prefix + host_name() + suffix;
  const char* text = alias.c_str();
  for (uint32_t i = 0; i < alias.length(); ++i)
    if (!alias_character(text[i])) return string_t();
  alias += "@";
  alias += base::key_prefix();
  alias.to_lower();
  return alias;
}

string_t console_user(uint32_t) {
  const auto user = platform::console_user();
  if (!user || user->name.empty()) return string_t("<unknown>");
  return from_std(user->name);
}

string_t user_name_of_uid(uint32_t) { return console_user(); }

string_t console_user_name() {
  const auto user = platform::console_user();
  if (!user || user->login_screen) return string_t();
  return from_std(user->name);
}

uint32_t console_user_uid() {
  const string_t name = console_user_name();
  if (name.empty()) return 0;
  return platform::uid_of_user_name(name.c_str()).value_or(0);
}

bool no_console_user() { return console_user_name().empty(); }

}  // namespace base
