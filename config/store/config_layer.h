#pragma once
// One source of settings at one location of the configuration provider.
// Every setting is text: a key and a text value. A layer keeps its own
// table and its source in step; the provider decides which layer answers a
// read and tells the listeners what changed.

#include <cstdint>

#include "base/containers/array.h"
#include "base/containers/hash_map.h"
#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace config {

class config_provider_t;

// Key to value.
using config_table_t = base::data::hash_map_t<base::string_t>;
// Keys whose value in a layer changed; a key may be listed once per report.
using config_changed_keys_t = base::data::array_t<base::string_t>;
// Keys that appeared in or vanished from a layer, each with the value the
// layer now holds (appeared) or held (vanished).
using config_presence_t = base::data::hash_map_t<base::string_t>;

struct config_pair_t {
  base::string_t name;
  base::string_t value;
};
using config_pair_list_t = base::data::list_t<config_pair_t>;

class config_layer_t {
 public:
  config_layer_t();
  virtual ~config_layer_t();
  config_layer_t(const config_layer_t&) = delete;
  config_layer_t& operator=(const config_layer_t&) = delete;

  // Reads the source again, reporting what changed; false when it could
  // not be read (the table then stays as it was).
  virtual bool load(config_changed_keys_t& changed, config_presence_t& presence) = 0;
  virtual bool get(const base::string_t& key, base::string_t& value) = 0;
  // False when the layer refuses the write; `changed` tells whether the
  // stored value differs from before.
  virtual bool set(const base::string_t& key, const base::string_t& value, bool& changed) = 0;
  // `set` without the changed flag.
  virtual bool assign(const base::string_t& key, const base::string_t& value);
  // A write outside a provider batch: the source is brought up to date and
  // written at once, and every change found on the way is reported.
  virtual bool set_tracked(const base::string_t& key, const base::string_t& value,
                           config_changed_keys_t& changed, config_presence_t& presence,
                           bool& value_changed);
  virtual bool remove_tracked(const base::string_t& key, config_changed_keys_t& changed,
                              config_presence_t& presence);
  virtual bool is_builtin() = 0;
  virtual bool is_read_only() { return is_builtin(); }
  virtual bool is_dirty() { return false; }
  virtual void save() {}
  // Writes the changes of a provider batch.
  virtual void commit(config_changed_keys_t& changed, config_presence_t& presence);
  virtual bool contains(const base::string_t& key) = 0;
  virtual bool remove(const base::string_t& key) = 0;
  // Appends (key without the prefix, value) for every key that begins with
  // `prefix`, unless `pairs` already holds that name; gives the number of
  // matching keys.
  virtual uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) = 0;
  // Copies every entry into `out`.
  virtual config_table_t& entries(config_table_t& out) = 0;

  config_provider_t* provider() const { return provider_; }
  void set_provider(config_provider_t* provider) { provider_ = provider; }

 protected:
  // Shared by layers that hold a plain table.
  static uint32_t list_table(const config_table_t& table, const base::string_t& prefix,
                             config_pair_list_t& pairs);
  static void copy_table(const config_table_t& table, config_table_t& out);

  config_provider_t* provider_ = nullptr;
  base::logger_t logger_;
};

// Appends `key` unless the list holds it already.
void config_note_changed(config_changed_keys_t& changed, const base::string_t& key);

}  // namespace config
