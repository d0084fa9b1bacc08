#include "base/process/named_object.h"

#include <xxhash.h>

#include <cstdio>

#include "platform/object_home.h"

namespace base {

namespace {

#if defined(__x86_64__)
constexpr const char* architecture_word = "x86_64";
#elif defined(__aarch64__)
constexpr const char* architecture_word = "arm64";
#else
#error "unknown architecture word for system object names"
#endif

std::uint8_t scope_for(std::uint8_t scope, std::int32_t user_id) {
  return scope == system_object_name_t::scope_user && user_id == 0
             ? static_cast<std::uint8_t>(system_object_name_t::scope_global)
             : scope;
}

}  // namespace

system_object_name_t::system_object_name_t(const string_t& prefix) : prefix_(prefix) {}

system_object_name_t::system_object_name_t(std::uint8_t scope, const string_t& prefix,
                                           const string_t& name, std::int32_t user_id)
    : scope_(scope_for(scope, user_id)), name_(name), prefix_(prefix), user_id_(user_id) {}

system_object_name_t::system_object_name_t(const string_t& prefix, const string_t& name)
    : system_object_name_t(scope_global, prefix, name, 0) {}

system_object_name_t::system_object_name_t(const string_t& prefix, const string_t& name,
                                           std::int32_t user_id)
    : system_object_name_t(scope_user, prefix, name, user_id) {}

system_object_name_t system_object_name_t::with_suffix(const string_t& suffix) const {
  if (suffix.empty()) return *this;
  return system_object_name_t(scope_, prefix_, name_ + "_" + suffix, user_id_);
}

system_object_name_t system_object_name_t::with_name_prefix(const string_t& text) const {
  if (text.empty()) return *this;
  return system_object_name_t(scope_, prefix_, text + "_" + name_, user_id_);
}

string_t system_object_name_t::plain_name() const {
  return string_t::format("%s_%s", prefix_.c_str(), name_.c_str());
}

string_t system_object_name_t::system_name() const {
  const string_t plain = plain_name();
  const std::uint32_t low = XXH32(plain.c_str(), plain.length(), 19);
  const std::uint32_t high = XXH32(plain.c_str(), plain.length(), 47);
  // The 64-bit value (high << 32 | low) in little-endian byte order.
  const std::uint64_t value = (std::uint64_t{high} << 32) | low;
  char hex[17];
  for (int i = 0; i < 8; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
  }
  return string_t::format("%s_%s", architecture_word, hex);
}

string_t object_file_path(const system_object_name_t& name, std::uint32_t home_uid) {
  const platform::object_home_t home = platform::object_home(home_uid);
  if (home.path.empty()) return string_t();
  return string_t((home.path + "/").c_str()) + name.system_name();
}

}  // namespace base
