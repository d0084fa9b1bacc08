#include "config/store/config_item.h"

namespace config {

namespace {

base::logger_t& item_logger() {
  static base::logger_t logger("config.item");
  return logger;
}

}  // namespace

result_t config_value_traits_t<result_t>::from_text(const base::string_t& text) {
  const uint32_t dot = text.find(".");
  uint32_t category = 0;
  uint32_t code = 0;
  if (dot == base::string_t::npos || !base::try_string_to_uint32(text.substr(0, dot), category) ||
      !base::try_string_to_uint32(text.substr(dot + 1), code)) {
    throw base::strconv_exception_t(text, "result_t");
  }
  // The category went out with "%u": a negative one comes back as itself.
  return result_t::from_category_code(static_cast<int32_t>(category), code);
}

bool read_bool_setting(config_provider_t* provider, const base::string_t& key, bool fallback,
                       bool* forced) {
  base::string_t text;
  if (provider == nullptr || !provider->get(key, text, forced)) return fallback;
  bool value = fallback;
  return base::try_string_to_bool(text, value) ? value : fallback;
}

namespace config_item_detail {

void missing_value(const base::string_t& key) {
  item_logger().explode("setting \"%s\" has no value at any location", key.c_str());
}

void conversion_failed(const base::string_t& key, const base::exception_t& error) {
  item_logger().error("setting \"%s\" unreadable: %s", key.c_str(), error.what());
}

void no_provider(const base::string_t& key) {
  item_logger().explode("setting \"%s\" read without a provider", key.c_str());
}

}  // namespace config_item_detail

}  // namespace config
