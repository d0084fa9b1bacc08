#include "config/store/settings_file_mutex.h"

#include <cstdio>
#include <string>

#include "base/process/named_object.h"
#include "base/process/process_mutex.h"
#include "base/strings/key_prefix.h"

namespace config {

struct settings_file_mutex_t::impl_t {
  base::process_mutex_t mutex;
};

settings_file_mutex_t::settings_file_mutex_t() : impl_(std::make_unique<impl_t>()) {}

settings_file_mutex_t::~settings_file_mutex_t() = default;

bool settings_file_mutex_t::open(const base::string_t& path) {
  return impl_->mutex.open(system_name(path));
}

void settings_file_mutex_t::lock() { impl_->mutex.lock(); }

void settings_file_mutex_t::unlock() { impl_->mutex.unlock(); }

base::string_t settings_file_mutex_t::object_name(const base::string_t& path) {
  std::string hex;
  hex.reserve(path.length() * 2 + 6);
  char digits[3];
  for (uint32_t i = 0; i < path.length(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(path.c_str()[i]));
    hex += digits;
  }
  hex += "00_mtx";
  return base::string_t(hex.c_str());
}

base::system_object_name_t settings_file_mutex_t::system_name(const base::string_t& path) {
  return base::system_object_name_t(base::key_prefix(), object_name(path));
}

}  // namespace config
