#include "config/network/tncl_config_provider.h"

#include <mutex>
#include <set>
#include <string>

#include "config/network/network_config.h"
#include "config/store/config_location.h"

namespace config {

namespace {

const char k_logger_name[] = "config.tncl";

bool network_location_is_forced(int32_t location) {
  return location >= config_location_managed_overrides && location <= config_location_overrides;
}

}  // namespace

tncl_config_provider_t::tncl_config_provider_t(i_config_owner_t* owner)
    : config_provider_t(owner), logger_(k_logger_name), config_(new tqnet::config_packet_t()) {}

tncl_config_provider_t::~tncl_config_provider_t() = default;

tqnet::const_config_packet_ref_t tncl_config_provider_t::network_config() {
  std::lock_guard<base::mutex_t> guard(config_mutex_);
  return config_;
}

void tncl_config_provider_t::install(const tqnet::const_config_packet_ref_t& config) {
  tqnet::const_config_packet_ref_t old;
  std::lock_guard<base::mutex_t> guard(config_mutex_);
  old = config_;
  config_ = config;
}

bool tncl_config_provider_t::lookup(const base::string_t& key, const base::string_t& fallback,
                                    base::string_t& value, const config_layer_t* below,
                                    int32_t location, bool* forced, int32_t* found_location) {
  const tqnet::const_config_packet_ref_t config = network_config();
  return lookup_with(*config, key, fallback, value, below, location, forced, found_location);
}

bool tncl_config_provider_t::lookup_with(const tqnet::config_packet_t& config,
                                         const base::string_t& key, const base::string_t& fallback,
                                         base::string_t& value, const config_layer_t* below,
                                         int32_t location, bool* forced, int32_t* found_location) {
  bool layer_forced = false;
  int32_t best_location = config_location_none;
  bool found = config_provider_t::lookup(key, fallback, value, below, location, &layer_forced,
                                         &best_location);
  if (!found) best_location = config_location_none;
  bool is_forced = layer_forced;
  uint16_t best_priority = 0;
  for (const tqnet::config_section_t& section : config.sections) {
    for (const tqnet::config_entry_t& entry : section.entries) {
      if (entry.priority <= best_priority || entry.key != key) continue;
      const int32_t entry_location = network_config_location(entry.location_code);
      const bool qualifies = location == config_location_any ? entry_location >= best_location
                                                             : entry_location == location;
      if (!qualifies) continue;
      value = entry.value;
      best_location = entry_location;
      best_priority = entry.priority;
      is_forced = network_location_is_forced(entry_location);
      found = true;
    }
  }
  if (found && forced != nullptr) *forced = is_forced;
  if (found_location != nullptr) *found_location = best_location;
  return found;
}

config_pair_list_t tncl_config_provider_t::list_keys(const base::string_t& prefix) {
  config_pair_list_t pairs = config_provider_t::list_keys(prefix);
  const tqnet::const_config_packet_ref_t config = network_config();
  for (const tqnet::config_section_t& section : config->sections) {
    for (const tqnet::config_entry_t& entry : section.entries) {
      if (entry.key.length() < prefix.length() ||
          std::char_traits<char>::compare(entry.key.c_str(), prefix.c_str(), prefix.length()) !=
              0) {
        continue;
      }
      const base::string_t name = entry.key.substr(prefix.length());
      bool known = false;
      for (const config_pair_t& pair : pairs) {
        if (pair.name == name) {
          known = true;
          break;
        }
      }
      if (!known) pairs.push_back(config_pair_t{name, entry.value});
    }
  }
  return pairs;
}

void tncl_config_provider_t::load_cached_config() {
  logger_.intern("loading the stored network configuration");
  base::string_t text;
  if (!get(k_network_config_cache_key, text)) {
    remove(k_network_config_cache_key);
    text.clear();
  }
  std::lock_guard<base::mutex_t> guard(replace_mutex_);
  install(network_config_from_stored_text(text));
  logger_.intern("stored network configuration loaded");
}

void tncl_config_provider_t::set_network_config(const tqnet::const_config_packet_ref_t& config) {
  tqnet::const_config_packet_ref_t fresh(config ? new tqnet::config_packet_t(*config)
                                                : new tqnet::config_packet_t());
  config_changed_keys_t changed;
  {
    std::lock_guard<base::mutex_t> guard(replace_mutex_);
    const tqnet::const_config_packet_ref_t old = network_config();
    std::set<base::string_t> keys;
    for (const tqnet::config_packet_t* each : {old.get(), fresh.get()}) {
      for (const tqnet::config_section_t& section : each->sections) {
        for (const tqnet::config_entry_t& entry : section.entries) keys.insert(entry.key);
      }
    }
    for (const base::string_t& key : keys) {
      base::string_t old_value;
      base::string_t new_value;
      bool old_forced = false;
      bool new_forced = false;
      lookup_with(*old, key, base::string_t(), old_value, nullptr, config_location_any, &old_forced,
                  nullptr);
      lookup_with(*fresh, key, base::string_t(), new_value, nullptr, config_location_any,
                  &new_forced, nullptr);
      if (old_value != new_value || old_forced != new_forced) changed.append(key);
    }
    install(fresh);
  }
  if (changed.empty()) return;
  logger_.debug("network configuration changed %u keys", changed.count());
  notify_keys(changed);
  if (owner() != nullptr) owner()->config_changed(config_location_any);
}

}  // namespace config
