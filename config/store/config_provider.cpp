#include "config/store/config_provider.h"

#include <mutex>
#include <vector>

namespace config {

namespace {

const char k_logger_name[] = "config.provider";

bool is_text(const base::string_t& value, const char* text) {
  return base::string_t::equals_text(text, value);
}

}  // namespace

bool config_values_equal(const base::string_t& a, const base::string_t& b) {
  if (a == b) return true;
  if ((is_text(a, "true") && is_text(b, "1")) || (is_text(a, "1") && is_text(b, "true"))) {
    return true;
  }
  return (is_text(a, "false") && is_text(b, "0")) || (is_text(a, "0") && is_text(b, "false"));
}

config_provider_t::config_provider_t(i_config_owner_t* owner)
    : logger_(k_logger_name), owner_(owner) {
  pending_keys_.set_capacity(5);
}

config_provider_t::~config_provider_t() = default;

bool config_provider_t::add_layer(int32_t location, std::unique_ptr<config_layer_t> layer) {
  if (!layer) return false;
  {
    std::lock_guard<base::mutex_t> guard(layers_mutex_);
    if (layers_.count(location) != 0) {
      logger_.warning("a layer at location %d exists already; the new one is dropped", location);
      return false;
    }
    logger_.debug("layer added at location %d", location);
    layer->set_provider(this);
    layers_.emplace(location, std::move(layer));
  }
  reload(location);
  return true;
}

config_layer_t* config_provider_t::find_layer(int32_t location) {
  std::lock_guard<base::mutex_t> guard(layers_mutex_);
  auto found = layers_.find(location);
  return found != layers_.end() ? found->second.get() : nullptr;
}

bool config_provider_t::lookup(const base::string_t& key, const base::string_t& fallback,
                               base::string_t& value, const config_layer_t* below, int32_t location,
                               bool* forced, int32_t* found_location) {
  std::lock_guard<base::mutex_t> guard(layers_mutex_);
  bool below_passed = below == nullptr;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    config_layer_t* layer = it->second.get();
    if (!below_passed) {
      below_passed = layer == below;
      continue;
    }
    if (location != config_location_any && it->first != location) continue;
    bool found = layer->get(key, value);
    if (!found && !fallback.empty()) found = layer->get(fallback, value);
    if (!found) continue;
    if (found_location != nullptr) *found_location = it->first;
    if (forced != nullptr) *forced = config_location_is_forced(it->first);
    return true;
  }
  return false;
}

bool config_provider_t::get(const base::string_t& key, base::string_t& value, bool* forced,
                            int32_t* found_location) {
  return lookup(key, base::string_t(), value, nullptr, config_location_any, forced, found_location);
}

bool config_provider_t::get_at(int32_t location, const base::string_t& key, base::string_t& value,
                               bool* forced, int32_t* found_location) {
  return lookup(key, base::string_t(), value, nullptr, location, forced, found_location);
}

bool config_provider_t::get_or_clear(const base::string_t& key, base::string_t& value, bool* forced,
                                     int32_t* found_location) {
  if (get(key, value, forced, found_location)) return true;
  value.clear();
  return false;
}

bool config_provider_t::get_scoped(const base::string_t& prefix, const base::string_t& scope,
                                   const base::string_t& name, base::string_t& value, bool* forced,
                                   int32_t* found_location) {
  base::string_t key =
      base::string_t::format("%s.%s.%s", prefix.c_str(), scope.c_str(), name.c_str());
  base::string_t fallback = base::string_t::format("%s.%s", prefix.c_str(), name.c_str());
  return lookup(key, fallback, value, nullptr, config_location_any, forced, found_location);
}

config_pair_list_t config_provider_t::list_keys(const base::string_t& prefix) {
  config_pair_list_t pairs;
  std::lock_guard<base::mutex_t> guard(layers_mutex_);
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) it->second->list(prefix, pairs);
  return pairs;
}

void config_provider_t::collect_changes(const config_layer_t* layer, config_changed_keys_t& changed,
                                        const config_presence_t& presence) {
  for (const config_presence_t::entry_t& entry : presence) {
    base::string_t below_value;
    if (!lookup(entry.key, base::string_t(), below_value, layer, config_location_any, nullptr,
                nullptr) ||
        !config_values_equal(below_value, entry.value)) {
      changed.append(entry.key);
    }
  }
}

bool config_provider_t::set(int32_t location, const base::string_t& key,
                            const base::string_t& value) {
  if (location == config_location_none) return false;
  std::unique_lock<base::mutex_t> layers_guard(layers_mutex_);
  auto found = layers_.find(location);
  if (found == layers_.end()) return false;
  config_layer_t* layer = found->second.get();
  std::unique_lock<base::mutex_t> batch_guard(batch_mutex_);
  if (batch_depth_ != 0) {
    bool changed = false;
    bool accepted = layer->set(key, value, changed);
    if (changed) pending_keys_.append(key);
    return accepted;
  }
  config_changed_keys_t changed;
  config_presence_t presence;
  bool value_changed = false;
  bool accepted = layer->set_tracked(key, value, changed, presence, value_changed);
  collect_changes(layer, changed, presence);
  batch_guard.unlock();
  layers_guard.unlock();
  notify(changed);
  if (value_changed && owner_ != nullptr) owner_->config_changed(location);
  return accepted;
}

bool config_provider_t::set_bool(int32_t location, const base::string_t& key, bool value) {
  return set(location, key, value ? "true" : "false");
}

bool config_provider_t::set_uint32(int32_t location, const base::string_t& key, uint32_t value) {
  return set(location, key, base::string_t::format("%u", value));
}

bool config_provider_t::set_string(int32_t location, const base::string_t& key,
                                   const base::string_t& value) {
  return set(location, key, base::string_t(value));
}

bool config_provider_t::remove(const base::string_t& key) {
  std::unique_lock<base::mutex_t> layers_guard(layers_mutex_);
  std::unique_lock<base::mutex_t> batch_guard(batch_mutex_);
  bool any = false;
  if (batch_depth_ != 0) {
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
      if (it->second->remove(key)) {
        pending_keys_.append(key);
        any = true;
      }
    }
    return any;
  }
  batch_guard.unlock();
  key_set_t keys;
  std::vector<int32_t> removed_at;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    config_changed_keys_t changed;
    config_presence_t presence;
    if (it->second->remove_tracked(key, changed, presence)) {
      removed_at.push_back(it->first);
      any = true;
    }
    collect_changes(it->second.get(), changed, presence);
    for (const base::string_t& changed_key : changed) keys.insert(changed_key);
  }
  layers_guard.unlock();
  notify(keys);
  if (owner_ != nullptr) {
    for (int32_t location : removed_at) owner_->config_changed(location);
  }
  return any;
}

bool config_provider_t::reload(int32_t location) {
  std::unique_lock<base::mutex_t> layers_guard(layers_mutex_);
  config_changed_keys_t changed;
  bool found = location == config_location_any;
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if (location != config_location_any && it->first != location) continue;
    found = true;
    config_presence_t presence;
    it->second->load(changed, presence);
    collect_changes(it->second.get(), changed, presence);
  }
  layers_guard.unlock();
  if (found) notify(changed);
  return found;
}

void config_provider_t::begin_batch() {
  std::lock_guard<base::mutex_t> guard(batch_mutex_);
  ++batch_depth_;
}

void config_provider_t::end_batch() {
  key_set_t keys;
  {
    std::lock_guard<base::mutex_t> layers_guard(layers_mutex_);
    std::lock_guard<base::mutex_t> batch_guard(batch_mutex_);
    if (batch_depth_ == 0) {
      logger_.error("end of a batch that was never begun");
    } else {
      --batch_depth_;
    }
    if (batch_depth_ == 0) {
      for (const base::string_t& key : pending_keys_) keys.insert(key);
      pending_keys_.clear();
      for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        config_layer_t* layer = it->second.get();
        if (!layer->is_dirty()) continue;
        config_changed_keys_t changed;
        config_presence_t presence;
        layer->commit(changed, presence);
        collect_changes(layer, changed, presence);
        for (const base::string_t& key : changed) keys.insert(key);
      }
    }
  }
  notify(keys);
  if (owner_ != nullptr) owner_->config_changed(config_location_any);
}

void config_provider_t::notify_keys(const config_changed_keys_t& keys) { notify(keys); }

uint32_t config_provider_t::batch_depth() {
  std::lock_guard<base::mutex_t> guard(batch_mutex_);
  return batch_depth_;
}

void config_provider_t::add_listener(const base::string_t& pattern,
                                     const config_callback_t* callback) {
  std::lock_guard<base::mutex_t> guard(listeners_mutex_);
  listeners_.push_back(config_listener_t{pattern, callback});
}

void config_provider_t::wait_out_calls(std::unique_lock<base::mutex_t>& held,
                                       const config_callback_t* callback) {
  const std::thread::id self = std::this_thread::get_id();
  // A callback that removes itself runs on this thread and is not waited for.
  call_ended_.wait(held, [&] {
    for (const running_call_t& call : running_) {
      if (call.callback == callback && call.thread != self) return false;
    }
    return true;
  });
}

void config_provider_t::remove_listener(const config_callback_t* callback) {
  std::unique_lock<base::mutex_t> held(listeners_mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->callback == callback) {
      listeners_.erase(it);
      break;
    }
  }
  wait_out_calls(held, callback);
}

void config_provider_t::remove_listener_everywhere(const config_callback_t* callback) {
  std::unique_lock<base::mutex_t> held(listeners_mutex_);
  bool erased = true;
  while (erased) {
    erased = false;
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->callback == callback) {
        listeners_.erase(it);
        erased = true;
        break;
      }
    }
  }
  wait_out_calls(held, callback);
}

template <class keys_t>
void config_provider_t::notify(const keys_t& keys) {
  std::vector<const config_callback_t*> callbacks;
  {
    std::lock_guard<base::mutex_t> guard(listeners_mutex_);
    for (const base::string_t& key : keys) {
      for (const config_listener_t& listener : listeners_) {
        if (listener.callback == nullptr || !listener.callback->is_valid()) continue;
        if (!key.matches(listener.pattern)) continue;
        bool known = false;
        for (const config_callback_t* held : callbacks) known = known || held == listener.callback;
        if (!known) callbacks.push_back(listener.callback);
      }
    }
  }
  const std::thread::id self = std::this_thread::get_id();
  for (const config_callback_t* callback : callbacks) {
    {
      // Removed since it was collected: its owner may be gone already.
      std::lock_guard<base::mutex_t> guard(listeners_mutex_);
      bool listed = false;
      for (const config_listener_t& listener : listeners_) {
        listed = listed || listener.callback == callback;
      }
      if (!listed) continue;
      running_.push_back(running_call_t{callback, self});
    }
    callback->invoke();
    std::lock_guard<base::mutex_t> guard(listeners_mutex_);
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (it->callback == callback && it->thread == self) {
        running_.erase(it);
        break;
      }
    }
    call_ended_.notify_all();
  }
}

}  // namespace config
