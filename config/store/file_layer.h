#pragma once
// The configuration layer over one settings file ("system.conf",
// "user.conf", "service.conf"). Several processes share a file: every write
// re-reads the file under the file's named mutex and an exclusive flock and
// writes it whole, so keys that other processes wrote meanwhile are kept.

#include "base/containers/hash_map.h"
#include "base/files/file.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "config/store/config_layer.h"
#include "config/store/settings_file_mutex.h"

namespace config {

class config_file_layer_t : public config_layer_t {
 public:
  // Nothing is read until the first load.
  config_file_layer_t(const base::string_t& path, bool read_only);
  ~config_file_layer_t() override;

  bool load(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool get(const base::string_t& key, base::string_t& value) override;
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override;
  bool set_tracked(const base::string_t& key, const base::string_t& value,
                   config_changed_keys_t& changed, config_presence_t& presence,
                   bool& value_changed) override;
  bool remove_tracked(const base::string_t& key, config_changed_keys_t& changed,
                      config_presence_t& presence) override;
  bool is_builtin() override { return false; }
  bool is_read_only() override { return read_only_; }
  bool is_dirty() override;
  void save() override;
  void commit(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool contains(const base::string_t& key) override;
  bool remove(const base::string_t& key) override;
  uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) override;
  config_table_t& entries(config_table_t& out) override;

  // A secret key's value (see config_key_is_secret), read from the file
  // whenever asked and never kept. The file must belong to `owner_uid`; one
  // that others may read is made owner-only first, through its descriptor.
  // False when the key is absent or the file is not ours or unreadable.
  bool read_secret(const base::string_t& key, base::string_t& value, uint32_t owner_uid);
  // Writes a secret key's value into the file (re-read under its locks).
  bool write_secret(const base::string_t& key, const base::string_t& value);

  const base::string_t& path() const { return path_; }
  // Whether the last read of the file succeeded.
  bool is_loaded();

 private:
  struct pending_t {
    base::string_t value;
    bool removed = false;
  };
  enum class access_t { read, write };

  uint32_t batch_depth() const;
  // Opens the file (created when missing) and takes the flock; the mutex
  // of the file is held by the caller.
  bool open_locked(base::file_t& file, access_t access);
  bool read_file(config_table_t& table);
  // Replaces the table with `fresh` and reports what differs.
  void merge(config_table_t& fresh, config_changed_keys_t& changed, config_presence_t& presence);
  void apply_pending(config_table_t& table) const;
  // Writes the file's current content with the pending changes applied.
  bool save_locked();
  // Opens, re-reads and merges; the file stays open and locked on success.
  // A tracked write of `key` replaces its pending change, if any.
  void supersede_pending(const base::string_t& key, const pending_t& change, bool written);
  // `secrets` gets the secret keys of the file, which stay out of the table.
  bool reread_for_write(base::file_t& file, config_changed_keys_t& changed,
                        config_presence_t& presence, config_table_t& secrets);
  // Writes the table with the secrets read from the file beside it.
  bool write_with_secrets(base::file_t& file, config_table_t& secrets);

  base::logger_t file_logger_;
  base::mutex_t mutex_;
  const base::string_t path_;
  config_table_t table_;
  bool dirty_ = false;
  bool loaded_ = false;
  const bool read_only_;
  base::data::hash_map_t<pending_t> pending_;
  settings_file_mutex_t process_mutex_;
};

}  // namespace config
