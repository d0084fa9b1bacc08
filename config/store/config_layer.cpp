#include "config/store/config_layer.h"

#include <cstring>

namespace config {

namespace {

const char k_logger_name[] = "config.layer";

bool starts_with(const base::string_t& text, const base::string_t& prefix) {
  return text.length() >= prefix.length() &&
         std::memcmp(text.c_str(), prefix.c_str(), prefix.length()) == 0;
}

bool holds_name(const config_pair_list_t& pairs, const base::string_t& name) {
  for (const config_pair_t& pair : pairs) {
    if (pair.name == name) return true;
  }
  return false;
}

}  // namespace

config_layer_t::config_layer_t() : logger_(k_logger_name) {}

config_layer_t::~config_layer_t() = default;

bool config_layer_t::assign(const base::string_t& key, const base::string_t& value) {
  bool changed = false;
  return set(key, value, changed);
}

bool config_layer_t::set_tracked(const base::string_t& key, const base::string_t& value,
                                 config_changed_keys_t& changed, config_presence_t& /*presence*/,
                                 bool& value_changed) {
  value_changed = false;
  bool accepted = set(key, value, value_changed);
  if (value_changed) changed.append(key);
  return accepted;
}

bool config_layer_t::remove_tracked(const base::string_t& key, config_changed_keys_t& changed,
                                    config_presence_t& /*presence*/) {
  bool removed = remove(key);
  if (removed) changed.append(key);
  return removed;
}

void config_layer_t::commit(config_changed_keys_t& /*changed*/, config_presence_t& /*presence*/) {
  if (is_read_only()) logger_.explode("commit of a read-only configuration layer");
  save();
}

uint32_t config_layer_t::list_table(const config_table_t& table, const base::string_t& prefix,
                                    config_pair_list_t& pairs) {
  uint32_t matching = 0;
  for (const config_table_t::entry_t& entry : table) {
    if (!starts_with(entry.key, prefix)) continue;
    ++matching;
    base::string_t name = entry.key.substr(prefix.length());
    if (!holds_name(pairs, name)) pairs.push_back(config_pair_t{name, entry.value});
  }
  return matching;
}

void config_layer_t::copy_table(const config_table_t& table, config_table_t& out) {
  for (const config_table_t::entry_t& entry : table) out.set(entry.key, entry.value);
}

void config_note_changed(config_changed_keys_t& changed, const base::string_t& key) {
  for (const base::string_t& known : changed) {
    if (known == key) return;
  }
  changed.append(key);
}

}  // namespace config
