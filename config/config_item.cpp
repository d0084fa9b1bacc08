#include "config/config_item.h"

namespace {

base::logger_t& item_logger() {
  static base::logger_t logger("config.item");
  return logger;
}

}  // namespace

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
