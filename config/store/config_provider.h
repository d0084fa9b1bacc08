#pragma once
// The layered key-value store through which every setting is read and
// written. Layers sit at numbered locations (config/config_location.h); a
// read answers from the highest location holding the key, a write goes to
// one location, a removal to every layer that takes it. Writes inside a
// batch reach the files and the listeners once, at the outermost end.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/containers/array.h"
#include "base/containers/list.h"
#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "base/sync/mutex.h"
#include "config/store/config_layer.h"
#include "config/store/config_listener.h"
#include "config/store/config_location.h"
#include "config/store/config_owner.h"

namespace config {

// Equal texts, or "true" against "1", or "false" against "0".
bool config_values_equal(const base::string_t& a, const base::string_t& b);

class config_provider_t {
 public:
  using layer_map_t = std::map<int32_t, std::unique_ptr<config_layer_t>>;

  explicit config_provider_t(i_config_owner_t* owner = nullptr);
  virtual ~config_provider_t();
  config_provider_t(const config_provider_t&) = delete;
  config_provider_t& operator=(const config_provider_t&) = delete;

  // Takes the layer and loads it; a second layer at an occupied location is
  // destroyed (false).
  bool add_layer(int32_t location, std::unique_ptr<config_layer_t> layer);
  config_layer_t* find_layer(int32_t location);
  const layer_map_t& layers() const { return layers_; }

  // (name without the prefix, value) of every key beginning with `prefix`,
  // each name once with the value of the highest layer holding it.
  virtual config_pair_list_t list_keys(const base::string_t& prefix);
  // Asks the layers from the highest down (only `location` unless it is
  // 13; only those below `below` when given), each for `key` and then for
  // `fallback` when that is not empty. `value` is untouched on a miss.
  virtual bool lookup(const base::string_t& key, const base::string_t& fallback,
                      base::string_t& value, const config_layer_t* below, int32_t location,
                      bool* forced, int32_t* found_location);

  bool get(const base::string_t& key, base::string_t& value, bool* forced = nullptr,
           int32_t* found_location = nullptr);
  bool get_at(int32_t location, const base::string_t& key, base::string_t& value,
              bool* forced = nullptr, int32_t* found_location = nullptr);
  // `get`, and the empty text on a miss.
  bool get_or_clear(const base::string_t& key, base::string_t& value, bool* forced = nullptr,
                    int32_t* found_location = nullptr);
  // prefix.scope.name, or else prefix.name, layer by layer.
  bool get_scoped(const base::string_t& prefix, const base::string_t& scope,
                  const base::string_t& name, base::string_t& value, bool* forced = nullptr,
                  int32_t* found_location = nullptr);

  // The layer's answer; false at location 0 or where no layer sits.
  bool set(int32_t location, const base::string_t& key, const base::string_t& value);
  bool set_bool(int32_t location, const base::string_t& key, bool value);
  // The value as decimal text ("%u").
  bool set_uint32(int32_t location, const base::string_t& key, uint32_t value);
  bool set_string(int32_t location, const base::string_t& key, const base::string_t& value);
  // Whether any layer removed the key.
  bool remove(const base::string_t& key);
  // Reloads one layer, or all for 13; false when no layer sits there.
  bool reload(int32_t location);

  void begin_batch();
  void end_batch();
  uint32_t batch_depth();

  void add_listener(const base::string_t& pattern, const config_callback_t* callback);
  // The first registration of the callback, whatever its pattern. Returns
  // once no other thread runs the callback: its owner may then go.
  void remove_listener(const config_callback_t* callback);
  void remove_listener_everywhere(const config_callback_t* callback);

 protected:
  using key_set_t = std::set<base::string_t>;

  // Adds to `changed` the keys that appeared in or vanished from `layer`
  // whose value readers see changed, judged by the layers below it.
  void collect_changes(const config_layer_t* layer, config_changed_keys_t& changed,
                       const config_presence_t& presence);
  // The listener call for keys a subclass found changed, with no provider
  // lock held.
  void notify_keys(const config_changed_keys_t& keys);
  i_config_owner_t* owner() const { return owner_; }

 private:
  template <class keys_t>
  void notify(const keys_t& keys);

  base::logger_t logger_;
  base::mutex_t batch_mutex_;
  config_changed_keys_t pending_keys_;
  uint32_t batch_depth_ = 0;
  // Waits, under listeners_mutex_, until no other thread runs `callback`.
  void wait_out_calls(std::unique_lock<base::mutex_t>& held, const config_callback_t* callback);

  base::mutex_t listeners_mutex_;
  base::data::list_t<config_listener_t> listeners_;
  // The callbacks running now and their threads, under listeners_mutex_:
  // a removal returns only once no other thread is inside its callback.
  struct running_call_t {
    const config_callback_t* callback;
    std::thread::id thread;
  };
  std::vector<running_call_t> running_;
  std::condition_variable_any call_ended_;
  base::mutex_t layers_mutex_;
  i_config_owner_t* owner_;
  layer_map_t layers_;
};

// Holds a batch for its scope.
class config_batch_t {
 public:
  explicit config_batch_t(config_provider_t& provider) : provider_(provider) {
    provider_.begin_batch();
  }
  ~config_batch_t() { provider_.end_batch(); }
  config_batch_t(const config_batch_t&) = delete;
  config_batch_t& operator=(const config_batch_t&) = delete;

 private:
  config_provider_t& provider_;
};

}  // namespace config
