#pragma once
// A settings file this process reads but may not write, such as the
// system-wide files a user's frontend shows: reads come from the file
// layer it wraps, each write or removal goes to a sink that has it
// written elsewhere (the privileged helper) and shows until the file is
// read again, which drops whatever the sink did not write. Without a sink
// every write is refused.

#include <functional>
#include <memory>

#include "base/containers/hash_map.h"
#include "base/sync/mutex.h"
#include "config/store/config_layer.h"

namespace config {

class config_forwarded_layer_t : public config_layer_t {
 public:
  // One change: the key, and its new value unless `removed`; false refuses
  // the change.
  using sink_t =
      std::function<bool(const base::string_t& key, const base::string_t& value, bool removed)>;

  // `file` is read only: no write reaches it from here.
  explicit config_forwarded_layer_t(std::unique_ptr<config_layer_t> file);
  ~config_forwarded_layer_t() override;

  // Called from the thread that writes; an empty sink refuses writes again.
  void set_sink(sink_t sink);

  bool load(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool get(const base::string_t& key, base::string_t& value) override;
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override;
  bool is_builtin() override { return false; }
  bool is_read_only() override;
  bool contains(const base::string_t& key) override;
  bool remove(const base::string_t& key) override;
  uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) override;
  config_table_t& entries(config_table_t& out) override;

 private:
  struct change_t {
    base::string_t value;
    bool removed = false;
  };
  bool lookup_locked(const base::string_t& key, base::string_t& value);

  std::unique_ptr<config_layer_t> file_;
  base::mutex_t mutex_;
  sink_t sink_;
  // Forwarded, not yet read back from the file.
  base::data::hash_map_t<change_t> forwarded_;
};

}  // namespace config
