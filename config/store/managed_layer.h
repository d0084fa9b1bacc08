#pragma once
// The two read-only layers through which an administrator's forced settings
// reach the provider: managed defaults (location 3, policy names beginning
// "defaults.") and managed overrides (location 9, names beginning
// "overrides.", or with no prefix at all). Only keys on the built-in list
// of manageable keys are taken, and the key filter hides a second list of
// keys that no policy may touch, for reading as well as listing.

#include <cstdint>
#include <memory>

#include "base/containers/hash_map.h"
#include "base/logging/logger.h"
#include "base/memory/resource.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "config/store/config_layer.h"

namespace config {

enum config_policy_mode_t : uint32_t {
  config_policy_defaults = 0,
  config_policy_overrides = 1,
};

// A set of keys.
using config_key_set_t = base::data::hash_map_t<bool>;

class config_policy_layer_t : public config_layer_t {
 public:
  explicit config_policy_layer_t(uint32_t mode);
  ~config_policy_layer_t() override;

  // One key per line; blank pieces and "#" lines are skipped.
  void add_allowed_keys(const resource_t& record);
  void add_allowed_key(const base::string_t& key);
  uint32_t allowed_key_count() const { return allowed_.size(); }

  // Reads the forced settings again and reports what differs from the
  // previous load; never fails.
  bool load(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool get(const base::string_t& key, base::string_t& value) override;
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override;
  bool assign(const base::string_t& key, const base::string_t& value) override;
  bool is_builtin() override { return false; }
  bool is_read_only() override { return true; }
  bool contains(const base::string_t& key) override;
  bool remove(const base::string_t& key) override;
  uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) override;
  config_table_t& entries(config_table_t& out) override;

 private:
  // The accepted settings of the policy source, by configuration key.
  config_table_t read_policy();

  base::mutex_t mutex_;
  config_table_t values_;
  config_table_t snapshot_;
  const uint32_t mode_;
  config_key_set_t allowed_;
};

class config_key_filter_layer_t : public config_layer_t {
 public:
  // Owns a policy layer of the same mode.
  explicit config_key_filter_layer_t(uint32_t mode);
  ~config_key_filter_layer_t() override;

  // One key per line, like the allowed keys.
  void add_hidden_keys(const resource_t& record);
  void add_policy_keys(const resource_t& record);
  uint32_t hidden_key_count() const { return hidden_.size(); }
  config_policy_layer_t& inner() { return *inner_; }

  bool load(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool get(const base::string_t& key, base::string_t& value) override;
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override;
  bool is_builtin() override { return inner_->is_builtin(); }
  bool is_read_only() override { return inner_->is_read_only(); }
  bool is_dirty() override { return inner_->is_dirty(); }
  void save() override { inner_->save(); }
  bool contains(const base::string_t& key) override;
  bool remove(const base::string_t& key) override;
  uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) override;
  config_table_t& entries(config_table_t& out) override;

 private:
  bool is_hidden(const base::string_t& key) const { return hidden_.contains(key); }

  std::unique_ptr<config_policy_layer_t> inner_;
  base::logger_t filter_logger_;
  config_key_set_t hidden_;
};

// Adds every key of a key-list record to `keys`: the text is cut at CR and
// LF, each piece trimmed, empty pieces and "#" comments skipped.
void config_add_listed_keys(const resource_t& record, config_key_set_t& keys);

}  // namespace config
