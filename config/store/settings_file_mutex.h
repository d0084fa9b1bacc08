#pragma once
// The lock that every process holds across a read-modify-write of one
// settings file. A writer renames a new file over the old one, so a flock
// on the old file alone would let a waiting process read content that is
// already replaced; the named mutex keeps the whole sequence in one hand.

#include <memory>

#include "base/process/named_object.h"
#include "base/strings/string.h"

namespace config {

class settings_file_mutex_t {
 public:
  settings_file_mutex_t();
  ~settings_file_mutex_t();
  settings_file_mutex_t(const settings_file_mutex_t&) = delete;
  settings_file_mutex_t& operator=(const settings_file_mutex_t&) = delete;

  // Opens the mutex shared by every process that opens the same path.
  bool open(const base::string_t& path);
  void lock();
  void unlock();

  // The name of the named object: the lower-case hex of the path's bytes
  // and one zero byte, then "_mtx".
  static base::string_t object_name(const base::string_t& path);
  // That name, global, under the key prefix.
  static base::system_object_name_t system_name(const base::string_t& path);

 private:
  struct impl_t;
  std::unique_ptr<impl_t> impl_;
};

class settings_file_mutex_guard_t {
 public:
  explicit settings_file_mutex_guard_t(settings_file_mutex_t& mutex) : mutex_(mutex) {
    mutex_.lock();
  }
  ~settings_file_mutex_guard_t() { mutex_.unlock(); }
  settings_file_mutex_guard_t(const settings_file_mutex_guard_t&) = delete;
  settings_file_mutex_guard_t& operator=(const settings_file_mutex_guard_t&) = delete;

 private:
  settings_file_mutex_t& mutex_;
};

}  // namespace config
