/*
 * Gives the configuration tests a layer without a file, recorders for listener and owner calls,
 * and small functions to inspect files and convert strings. The recorders can be hit from
 * whichever thread writes a setting, so one counts atomically and the other locks its list.
 */
#pragma once
// Helpers of the configuration tests (included by tests only).

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/files/temp_dir_test_util.h"
#include "base/process/shared_memory.h"
#include "base/strings/string.h"
#include "config/store/config_layer.h"
#include "config/store/config_listener.h"
#include "config/store/config_owner.h"
#include "config/store/settings_file_mutex.h"

namespace config_test {

using base::test::temp_dir_t;

// A writable layer held in memory.
class memory_layer_t : public config::config_layer_t {
 public:
  // There is no source to read, so loading always succeeds and reports no changed keys.
  bool load(config::config_changed_keys_t&, config::config_presence_t&) override { return true; }
  bool get(const base::string_t& key, base::string_t& value) override {
    return table_.get(key, value);
  }
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override {
    const base::string_t* held = table_.find(key);
    // Must be worked out before the table is written, while the old value is still there to
    // compare. An absent key counts as changed even when the new value is empty.
    changed = held == nullptr || *held != value;
    table_.set(key, value);
    return true;
  }
  bool is_builtin() override { return false; }
  bool contains(const base::string_t& key) override { return table_.contains(key); }
  bool remove(const base::string_t& key) override { return table_.erase(key); }
  uint32_t list(const base::string_t& prefix, config::config_pair_list_t& pairs) override {
    return list_table(table_, prefix, pairs);
  }
  config::config_table_t& entries(config::config_table_t& out) override {
    copy_table(table_, out);
    return out;
  }

 private:
  config::config_table_t table_;
};

// Counts the calls of its listener callback.
struct counter_t {
  void hit() { ++calls; }
  std::atomic<int> calls{0};
  // Bound to this object's address, so a counter must stay alive and in place while it is
  // registered.
  config::config_callback_t callback{this, &counter_t::hit};
};

// Records the locations the provider reports as changed; told on the
// writing thread, which may be any.
struct owner_t : config::i_config_owner_t {
  void config_changed(int32_t location) override {
    std::lock_guard<std::mutex> guard(lock);
    locations.push_back(location);
  }
  std::mutex lock;
  std::vector<int32_t> locations;
};

// A file that cannot be opened gives the empty text, just like an empty file; `exists` tells them
// apart.
inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::string& path, const std::string& content) {
  // Rewrites an existing file in place, so its inode stays. The temporary stream closes at the end
  // of the statement, and the content is out before the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline bool exists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return ::lstat(path.c_str(), &info) == 0;
}

inline ino_t inode_of(const std::string& path) {
  struct stat info;
  // Two failed calls both give 0 and compare equal, so the file must exist for a comparison to
  // mean anything.
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline unsigned mode_of(const std::string& path) {
  struct stat info;
  // The mask drops the file type and keeps the permission and special bits: 0100600 becomes 0600.
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

inline std::map<std::string, std::string> as_map(const config::config_table_t& table) {
  std::map<std::string, std::string> out;
  for (const auto& entry : table) {
    // Built from the length, so a zero byte inside a key or value does not cut it short.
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
  // The name is derived from the path, so this must be the same path the layer was given.
  base::shared_memory_t::unlink(config::settings_file_mutex_t::system_name(text(path)));
}

}  // namespace config_test
