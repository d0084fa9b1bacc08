#include "config/store/text_layer.h"

#include "config/store/settings_file.h"

namespace config {

namespace {

const char k_logger_name[] = "config.text";

}  // namespace

config_text_layer_t::config_text_layer_t(const resource_t& resource)
    : text_logger_(k_logger_name), table_(std::make_unique<config_table_t>()) {
  parse(resource.variant(0), resource.variant_size(0));
}

config_text_layer_t::config_text_layer_t(const char* text, uint32_t length)
    : text_logger_(k_logger_name), table_(std::make_unique<config_table_t>()) {
  parse(text, length);
}

config_text_layer_t::~config_text_layer_t() = default;

void config_text_layer_t::parse(const char* text, uint32_t length) {
  parse_settings_text(text, length, *table_, text_logger_);
}

bool config_text_layer_t::load(config_changed_keys_t& /*changed*/,
                               config_presence_t& /*presence*/) {
  return true;
}

bool config_text_layer_t::get(const base::string_t& key, base::string_t& value) {
  return table_->get(key, value);
}

bool config_text_layer_t::set(const base::string_t& /*key*/, const base::string_t& /*value*/,
                              bool& changed) {
  changed = false;
  return false;
}

bool config_text_layer_t::assign(const base::string_t& key, const base::string_t& value) {
  table_->set(key, value);
  return true;
}

bool config_text_layer_t::contains(const base::string_t& key) { return table_->contains(key); }

bool config_text_layer_t::remove(const base::string_t& /*key*/) { return false; }

uint32_t config_text_layer_t::list(const base::string_t& prefix, config_pair_list_t& pairs) {
  return list_table(*table_, prefix, pairs);
}

config_table_t& config_text_layer_t::entries(config_table_t& out) {
  copy_table(*table_, out);
  return out;
}

}  // namespace config
