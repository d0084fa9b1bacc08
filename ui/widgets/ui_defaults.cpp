#include "ui/widgets/ui_defaults.h"

#include "base/strings/key_prefix.h"
#include "config/store/config_item.h"

namespace ui {

base::string_t ui_default_key(const char* name) {
  return base::string_t::format("%s.ui.defaults.%s", base::key_prefix(), name);
}

bool read_ui_default(config::config_provider_t* settings, const char* name) {
  return config::read_bool_setting(settings, ui_default_key(name), false);
}

bool has_ui_default(config::config_provider_t* settings, const char* name) {
  base::string_t value;
  return settings != nullptr && settings->get(ui_default_key(name), value);
}

void write_ui_default(config::config_provider_t* settings, const char* name, bool value) {
  if (settings != nullptr)
    settings->set_bool(config::config_location_user, ui_default_key(name), value);
}

void remove_ui_default(config::config_provider_t* settings, const char* name) {
  if (settings != nullptr) settings->remove(ui_default_key(name));
}

}  // namespace ui
