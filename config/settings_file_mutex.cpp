#include "config/settings_file_mutex.h"

#include <cstdio>
#include <string>

#include "base/mutex.h"

// Until the named process mutex lands this serialises the threads of one
// process only; between processes the flock and the inode check of the
// file layer hold.
struct settings_file_mutex_t::impl_t {
  base::mutex_t mutex;
};

settings_file_mutex_t::settings_file_mutex_t() = default;

settings_file_mutex_t::~settings_file_mutex_t() = default;

bool settings_file_mutex_t::open(const base::string_t& /*path*/) {
  impl_ = std::make_unique<impl_t>();
  return true;
}

void settings_file_mutex_t::lock() {
  if (impl_) impl_->mutex.lock();
}

void settings_file_mutex_t::unlock() {
  if (impl_) impl_->mutex.unlock();
}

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
