#pragma once
// Settings for the benchmarks' connection managers: the given text over an
// empty layer, both writable so a manager can store its state.

#include <cstdint>
#include <memory>
#include <string>

#include "config/store/config_provider.h"
#include "config/store/text_layer.h"

namespace korvane_bench {

class writable_layer_t : public config::config_text_layer_t {
 public:
  explicit writable_layer_t(const std::string& text)
      : config::config_text_layer_t(text.c_str(), static_cast<std::uint32_t>(text.size())) {}
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override {
    changed = true;
    return assign(key, value);
  }
  bool is_builtin() override { return false; }
};

inline std::unique_ptr<config::config_provider_t> settings_store(const std::string& text) {
  auto store = std::make_unique<config::config_provider_t>();
  store->add_layer(6, std::make_unique<writable_layer_t>(text));
  store->add_layer(8, std::make_unique<writable_layer_t>(""));
  return store;
}

}  // namespace korvane_bench
