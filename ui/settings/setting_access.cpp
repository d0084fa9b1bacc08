#include "ui/settings/setting_access.h"

namespace ui {

setting_read_t<bool> read_flag(config::config_provider_t* provider, const char* key) {
  setting_t<uint32_t> setting(provider, config::config_location_none, key);
  const setting_read_t<uint32_t> read = setting.read();
  return {read.value != 0, read.forced};
}

bool write_flag(config::config_provider_t* provider, int32_t location, const char* key, bool on) {
  if (provider == nullptr || location == config::config_location_none) return false;
  return provider->set_uint32(location, key, on ? 1 : 0);
}

}  // namespace ui
