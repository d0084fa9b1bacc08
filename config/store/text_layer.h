#pragma once
// A read-only layer over a built-in settings text (built-in defaults and
// overrides, custom-build sections), parsed once at construction.

#include <cstdint>
#include <memory>

#include "base/logging/logger.h"
#include "base/memory/resource.h"
#include "base/strings/string.h"
#include "config/store/config_layer.h"

namespace config {

class config_text_layer_t : public config_layer_t {
 public:
  // Variant 0 of the resource.
  explicit config_text_layer_t(const resource_t& resource);
  config_text_layer_t(const char* text, uint32_t length);
  ~config_text_layer_t() override;

  bool load(config_changed_keys_t& changed, config_presence_t& presence) override;
  bool get(const base::string_t& key, base::string_t& value) override;
  // Refused: the text cannot change.
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override;
  // Changes the in-memory table only.
  bool assign(const base::string_t& key, const base::string_t& value) override;
  bool is_builtin() override { return true; }
  bool contains(const base::string_t& key) override;
  bool remove(const base::string_t& key) override;
  uint32_t list(const base::string_t& prefix, config_pair_list_t& pairs) override;
  config_table_t& entries(config_table_t& out) override;

  uint32_t size() const { return table_->size(); }

 private:
  void parse(const char* text, uint32_t length);

  base::logger_t text_logger_;
  std::unique_ptr<config_table_t> table_;
};

}  // namespace config
