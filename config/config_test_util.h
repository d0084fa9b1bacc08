#pragma once
// Helpers of the configuration tests (included by tests only).

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "base/shared_memory.h"
#include "base/string.h"
#include "base/test_temp_dir.h"
#include "config/config_layer.h"
#include "config/settings_file_mutex.h"

namespace config_test {

using base::testing::temp_dir_t;

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

inline ino_t inode_of(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline unsigned mode_of(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

inline std::map<std::string, std::string> as_map(const config_table_t& table) {
  std::map<std::string, std::string> out;
  for (const auto& entry : table) {
    out[std::string(entry.key.c_str(), entry.key.length())] =
        std::string(entry.value.c_str(), entry.value.length());
  }
  return out;
}

inline std::string str(const base::string_t& text) {
  return std::string(text.c_str(), text.length());
}

inline base::string_t text(const std::string& s) {
  return base::string_t(base::string_t::native, s.data(), static_cast<int64_t>(s.size()));
}

// Drops the named mutex segment of a settings file that a test made.
inline void forget_file_mutex(const std::string& path) {
  base::shared_memory_t::unlink(settings_file_mutex_t::system_name(text(path)));
}

}  // namespace config_test
