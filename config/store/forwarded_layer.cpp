/*
 * Lays a table of accepted changes over a wrapped file layer: lookups ask the table first and fall
 * through to the file, and a removal is kept as a marker that hides the file's value. A write is
 * checked under the mutex, handed to the sink with the mutex released, and recorded under it again
 * once the sink has accepted. Loading reports the recorded keys as changed, empties the table and
 * reads the file again.
 */
#include "config/store/forwarded_layer.h"

#include <mutex>
#include <utility>

#include "config/store/key_check.h"

namespace config {

config_forwarded_layer_t::config_forwarded_layer_t(std::unique_ptr<config_layer_t> file)
    : file_(std::move(file)) {}

config_forwarded_layer_t::~config_forwarded_layer_t() = default;

void config_forwarded_layer_t::set_sink(sink_t sink) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  sink_ = std::move(sink);
}

bool config_forwarded_layer_t::is_read_only() {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return !sink_;
}

bool config_forwarded_layer_t::load(config_changed_keys_t& changed, config_presence_t& presence) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  // What was forwarded shows as the file has it now, written or not.
  for (const auto& entry : forwarded_) config_note_changed(changed, entry.key);
  forwarded_.clear();
  return file_->load(changed, presence);
}

// The caller holds mutex_. A removal marker answers false without asking the file, whose old value
// would otherwise come back.
bool config_forwarded_layer_t::lookup_locked(const base::string_t& key, base::string_t& value) {
  if (const change_t* change = forwarded_.find(key)) {
    if (change->removed) return false;
    value = change->value;
    return true;
  }
  return file_->get(key, value);
}

bool config_forwarded_layer_t::get(const base::string_t& key, base::string_t& value) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  return lookup_locked(key, value);
}

bool config_forwarded_layer_t::set(const base::string_t& key, const base::string_t& value,
                                   bool& changed) {
  changed = false;
  sink_t sink;
  {
    std::lock_guard<base::mutex_t> guard(mutex_);
    if (!sink_ || !config_key_is_valid(key) || config_key_is_secret(key)) return false;
    base::string_t held;
    // Setting the value that already shows succeeds without a call to the sink and leaves
    // `changed` false.
    if (lookup_locked(key, held) && held == value) return true;
    // Copied, because set_sink may replace sink_ once the lock is released.
    sink = sink_;
  }
  // Outside the lock: the sink may read settings.
  if (!sink(key, value, false)) return false;
  std::lock_guard<base::mutex_t> guard(mutex_);
  forwarded_.set(key, change_t{value, false});
  changed = true;
  return true;
}

bool config_forwarded_layer_t::remove(const base::string_t& key) {
  sink_t sink;
  {
    std::lock_guard<base::mutex_t> guard(mutex_);
    base::string_t held;
    // A key that shows no value, including one already removed here, is refused before the sink
    // hears of it.
    if (!sink_ || !lookup_locked(key, held)) return false;
    sink = sink_;
  }
  if (!sink(key, base::string_t(), true)) return false;
  std::lock_guard<base::mutex_t> guard(mutex_);
  forwarded_.set(key, change_t{base::string_t(), true});
  return true;
}

bool config_forwarded_layer_t::contains(const base::string_t& key) {
  base::string_t value;
  return get(key, value);
}

config_table_t& config_forwarded_layer_t::entries(config_table_t& out) {
  std::lock_guard<base::mutex_t> guard(mutex_);
  file_->entries(out);
  // Same precedence as lookup_locked: a recorded change beats the file's entry.
  for (const auto& entry : forwarded_) {
    if (entry.value.removed) {
      out.erase(entry.key);
    } else {
      out.set(entry.key, entry.value.value);
    }
  }
  return out;
}

uint32_t config_forwarded_layer_t::list(const base::string_t& prefix, config_pair_list_t& pairs) {
  config_table_t table;
  // entries takes the mutex itself, so it is not held here.
  entries(table);
  return list_table(table, prefix, pairs);
}

}  // namespace config
