#pragma once
// The numbered places of the configuration provider's layers; a higher
// number wins on reads, and values from 9, 11 and 12 are forced.

#include <cstdint>

namespace config {

enum config_location_t : int32_t {
  config_location_none = 0,  // writes go nowhere
  config_location_defaults = 1,
  config_location_applications_defaults = 2,  // the program runs from "/Applications"
  config_location_managed_defaults = 3,
  config_location_custom_defaults = 5,
  config_location_system = 6,   // "system.conf"
  config_location_user = 7,     // "user.conf"
  config_location_service = 8,  // "service.conf"
  config_location_managed_overrides = 9,
  config_location_custom_overrides = 11,
  config_location_overrides = 12,
  config_location_any = 13,  // reads and reloads only
};

inline bool config_location_is_forced(int32_t location) {
  return location == config_location_managed_overrides ||
         location == config_location_custom_overrides || location == config_location_overrides;
}

}  // namespace config
