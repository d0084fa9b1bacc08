#include "config/store/file_layer.h"

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "config/store/config_provider.h"
#include "config/store/key_check.h"
#include "config/store/settings_file.h"

namespace config {

namespace {

const char k_logger_name[] = "config.file";

// A writer that renames a new file over the path between our open and our
// flock leaves us holding the old file. Writers of this program hold the
// file's named mutex, so a retry is rare; the bound is for any other.
constexpr int k_open_attempts = 100;

bool same_file(int fd, const base::string_t& path) {
  struct stat held;
  struct stat named;
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Unlocks the file when the scope ends; closing would do the same, but the
// file outlives some scopes.
class flock_scope_t {
 public:
  explicit flock_scope_t(base::file_t& file) : file_(file) {}
  ~flock_scope_t() {
    if (file_.is_open()) file_.unlock();
  }
  flock_scope_t(const flock_scope_t&) = delete;
  flock_scope_t& operator=(const flock_scope_t&) = delete;

 private:
  base::file_t& file_;
};

// Wipes every value of the table, then empties it.
void wipe_table(config_table_t& table) {
  for (const config_table_t::entry_t& entry : table) {
    if (base::string_t* value = table.find(entry.key)) value->wipe();
  }
  table.clear();
}

// Moves the secret keys of `table` into `secrets` (cleared first).
void take_secrets(config_table_t& table, config_table_t& secrets) {
  wipe_table(secrets);
  std::vector<base::string_t> found;
  for (const config_table_t::entry_t& entry : table) {
    if (config_key_is_secret(entry.key)) found.push_back(entry.key);
  }
  for (const base::string_t& key : found) {
    base::string_t* value = table.find(key);
    secrets.set(key, *value);
    value->wipe();
    table.erase(key);
  }
}

// Wipes the secrets when the scope ends.
class secrets_scope_t {
 public:
  secrets_scope_t() = default;
  ~secrets_scope_t() { wipe_table(table_); }
  secrets_scope_t(const secrets_scope_t&) = delete;
  secrets_scope_t& operator=(const secrets_scope_t&) = delete;
  config_table_t& table() { return table_; }

 private:
  config_table_t table_;
};

}  // namespace

config_file_layer_t::config_file_layer_t(const base::string_t& path, bool read_only)
    : file_logger_(k_logger_name), path_(path), read_only_(read_only) {
  if (!process_mutex_.open(path_)) {
    file_logger_.explode("cannot open the process mutex of \"%s\"", path_.c_str());
  }
}

config_file_layer_t::~config_file_layer_t() = default;

uint32_t config_file_layer_t::batch_depth() const {
  return provider_ != nullptr ? provider_->batch_depth() : 0;
}

bool config_file_layer_t::open_locked(base::file_t& file, access_t access) {
  const bool writing = access == access_t::write;
  for (int attempt = 0; attempt < k_open_attempts; ++attempt) {
    if (!settings_directory_is_safe(path_, file_logger_)) return false;
    if (!file.open(path_, writing ? base::file_t::read_write : base::file_t::read_only,
                   base::file_t::open_or_create, 0, k_settings_file_mode)) {
      if (writing) {
        file_logger_.error("cannot open settings file \"%s\" for writing: %s", path_.c_str(),
                           base::io_result_name(file.last_error()));
      } else {
        file_logger_.warning("cannot open settings file \"%s\": %s", path_.c_str(),
                             base::io_result_name(file.last_error()));
      }
      return false;
    }
    if (!file.lock(writing ? 1 : 0)) {
      file_logger_.error("cannot lock settings file \"%s\": %s", path_.c_str(),
                         base::io_result_name(file.last_error()));
      file.close();
      return false;
    }
    if (same_file(file.fd(), path_)) return true;
    file.close();
  }
  file_logger_.error("settings file \"%s\" keeps being replaced; not opened", path_.c_str());
  return false;
}

bool config_file_layer_t::read_file(config_table_t& table) {
  loaded_ = false;
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  if (!open_locked(file, access_t::read)) return false;
  flock_scope_t unlock_at_end(file);
  if (!read_settings_file(file, table, file_logger_)) return false;
  secrets_scope_t secrets;
  take_secrets(table, secrets.table());
  loaded_ = true;
  return true;
}

bool config_file_layer_t::load(config_changed_keys_t& changed, config_presence_t& presence) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  config_table_t fresh;
  if (!read_file(fresh)) {
    file_logger_.error("settings file \"%s\" not loaded; keeping the settings held before",
                       path_.c_str());
    return false;
  }
  merge(fresh, changed, presence);
  return true;
}

void config_file_layer_t::merge(config_table_t& fresh, config_changed_keys_t& changed,
                                config_presence_t& presence) {
  for (const config_table_t::entry_t& entry : fresh) {
    if (const base::string_t* held = table_.find(entry.key)) {
      if (*held != entry.value) changed.append(entry.key);
      table_.erase(entry.key);
    } else {
      presence.set(entry.key, entry.value);
    }
  }
  for (const config_table_t::entry_t& vanished : table_) presence.set(vanished.key, vanished.value);
  table_ = std::move(fresh);
}

void config_file_layer_t::apply_pending(config_table_t& table) const {
  for (const auto& entry : pending_) {
    if (entry.value.removed) {
      table.erase(entry.key);
    } else {
      table.set(entry.key, entry.value.value);
    }
  }
}

bool config_file_layer_t::get(const base::string_t& key, base::string_t& value) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return table_.get(key, value);
}

bool config_file_layer_t::contains(const base::string_t& key) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return table_.contains(key);
}

uint32_t config_file_layer_t::list(const base::string_t& prefix, config_pair_list_t& pairs) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return list_table(table_, prefix, pairs);
}

config_table_t& config_file_layer_t::entries(config_table_t& out) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  copy_table(table_, out);
  return out;
}

bool config_file_layer_t::is_dirty() {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return dirty_;
}

bool config_file_layer_t::is_loaded() {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return loaded_;
}

bool config_file_layer_t::set(const base::string_t& key, const base::string_t& value,
                              bool& changed) {
  changed = false;
  if (read_only_) return false;
  if (!config_key_is_valid(key) || config_key_is_secret(key)) {
    file_logger_.warning("setting key refused: \"%s\"", key.c_str());
    return false;
  }
  // Read before the layer's mutex: the provider takes its batch mutex before
  // it calls into layers.
  const bool in_batch = batch_depth() != 0;
  std::lock_guard<base::mutex_t> guard(mutex_);
  const base::string_t* held = table_.find(key);
  if (held != nullptr && *held == value) return true;
  table_.set(key, value);
  changed = true;
  dirty_ = true;
  pending_.set(key, pending_t{value, false});
  if (!in_batch) save_locked();
  return true;
}

bool config_file_layer_t::remove(const base::string_t& key) {
  if (read_only_) return false;
  const bool in_batch = batch_depth() != 0;
  std::lock_guard<base::mutex_t> guard(mutex_);
  if (!table_.erase(key)) return false;
  dirty_ = true;
  pending_.set(key, pending_t{base::string_t(), true});
  if (!in_batch) save_locked();
  return true;
}

void config_file_layer_t::save() {
  std::lock_guard<base::mutex_t> guard(mutex_);
  save_locked();
}

bool config_file_layer_t::save_locked() {
  if (read_only_) return false;
  if (!loaded_) {
    file_logger_.warning("settings file \"%s\" was never read; not written", path_.c_str());
    return false;
  }
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  if (!open_locked(file, access_t::write)) return false;
  flock_scope_t unlock_at_end(file);
  // The file may hold keys that other processes wrote since it was loaded;
  // they go back out with this process's changes on top.
  secrets_scope_t current;
  if (!read_settings_file(file, current.table(), file_logger_)) {
    file_logger_.error("settings file \"%s\" not written: re-reading it failed", path_.c_str());
    return false;
  }
  apply_pending(current.table());
  if (!write_settings_file(file, current.table(), file_logger_)) return false;
  dirty_ = false;
  pending_.clear();
  return true;
}

void config_file_layer_t::supersede_pending(const base::string_t& key, const pending_t& change,
                                            bool written) {
  // A change of an earlier failed write must not come back over this one at
  // the next batch end.
  if (!pending_.contains(key)) return;
  if (!written) {
    pending_.set(key, change);
    return;
  }
  pending_.erase(key);
  if (pending_.empty()) dirty_ = false;
}

bool config_file_layer_t::reread_for_write(base::file_t& file, config_changed_keys_t& changed,
                                           config_presence_t& presence, config_table_t& secrets) {
  if (!open_locked(file, access_t::write)) return false;
  config_table_t fresh;
  const bool read = read_settings_file(file, fresh, file_logger_);
  take_secrets(fresh, secrets);
  if (!read) {
    // Writing now would drop every key that only the file holds.
    file_logger_.error("settings file \"%s\" not written: re-reading it failed", path_.c_str());
    file.unlock();
    file.close();
    return false;
  }
  merge(fresh, changed, presence);
  return true;
}

bool config_file_layer_t::write_with_secrets(base::file_t& file, config_table_t& secrets) {
  if (secrets.empty()) return write_settings_file(file, table_, file_logger_);
  secrets_scope_t out;
  copy_table(table_, out.table());
  for (const config_table_t::entry_t& entry : secrets) out.table().set(entry.key, entry.value);
  return write_settings_file(file, out.table(), file_logger_);
}

bool config_file_layer_t::read_secret(const base::string_t& key, base::string_t& value,
                                      uint32_t owner_uid) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  if (!open_locked(file, access_t::read)) return false;
  flock_scope_t unlock_at_end(file);
  // Checked and mended on the file we read, not on whatever the path names.
  struct stat info;
  if (::fstat(file.fd(), &info) != 0) return false;
  if (info.st_uid != owner_uid) {
    file_logger_.error("settings file \"%s\" belongs to uid %u: its secrets are not used",
                       path_.c_str(), static_cast<unsigned>(info.st_uid));
    return false;
  }
  if ((info.st_mode & 077) != 0) {
    file_logger_.error("settings file \"%s\" was readable by others; now owner-only",
                       path_.c_str());
    if (::fchmod(file.fd(), k_settings_file_mode) != 0) return false;
  }
  secrets_scope_t table;
  if (!read_settings_file(file, table.table(), file_logger_)) return false;
  const base::string_t* found = table.table().find(key);
  if (found == nullptr) return false;
  value = *found;
  return true;
}

bool config_file_layer_t::write_secret(const base::string_t& key, const base::string_t& value) {
  if (read_only_ || !config_key_is_secret(key)) return false;
  std::lock_guard<base::mutex_t> guard(mutex_);
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  if (!open_locked(file, access_t::write)) return false;
  flock_scope_t unlock_at_end(file);
  // The file as it is, with only this key changed: the layer's own pending
  // changes go out with its next save.
  secrets_scope_t current;
  if (!read_settings_file(file, current.table(), file_logger_)) {
    file_logger_.error("settings file \"%s\" not written: re-reading it failed", path_.c_str());
    return false;
  }
  current.table().set(key, value);
  return write_settings_file(file, current.table(), file_logger_);
}

bool config_file_layer_t::set_tracked(const base::string_t& key, const base::string_t& value,
                                      config_changed_keys_t& changed, config_presence_t& presence,
                                      bool& value_changed) {
  value_changed = false;
  if (read_only_) return false;
  if (!config_key_is_valid(key) || config_key_is_secret(key)) {
    file_logger_.warning("setting key refused: \"%s\"", key.c_str());
    return false;
  }
  std::lock_guard<base::mutex_t> guard(mutex_);
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  secrets_scope_t secrets;
  const bool reread = reread_for_write(file, changed, presence, secrets.table());
  flock_scope_t unlock_at_end(file);
  const base::string_t* held = table_.find(key);
  value_changed = held == nullptr || *held != value;
  table_.set(key, value);
  // Without a fresh read the change stays in memory until the next load.
  const bool written = reread && write_with_secrets(file, secrets.table());
  supersede_pending(key, pending_t{value, false}, written);
  if (value_changed) config_note_changed(changed, key);
  return written;
}

bool config_file_layer_t::remove_tracked(const base::string_t& key, config_changed_keys_t& changed,
                                         config_presence_t& presence) {
  if (read_only_) return false;
  std::lock_guard<base::mutex_t> guard(mutex_);
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  secrets_scope_t secrets;
  const bool reread = reread_for_write(file, changed, presence, secrets.table());
  flock_scope_t unlock_at_end(file);
  const bool removed = table_.erase(key);
  const bool written = reread && write_with_secrets(file, secrets.table());
  supersede_pending(key, pending_t{base::string_t(), true}, written);
  if (removed) config_note_changed(changed, key);
  return removed;
}

void config_file_layer_t::commit(config_changed_keys_t& changed, config_presence_t& presence) {
  if (read_only_) return;
  std::lock_guard<base::mutex_t> guard(mutex_);
  // Held like every other write, so no process reads the file between our
  // re-read and our rename.
  settings_file_mutex_guard_t process_guard(process_mutex_);
  base::file_t file;
  secrets_scope_t secrets;
  if (!reread_for_write(file, changed, presence, secrets.table())) return;
  flock_scope_t unlock_at_end(file);
  apply_pending(table_);
  if (!write_with_secrets(file, secrets.table())) return;
  dirty_ = false;
  pending_.clear();
}

}  // namespace config
