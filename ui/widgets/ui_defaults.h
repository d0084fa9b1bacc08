#pragma once
// The small states the windows keep between runs under plain names
// ("troubleshooterDoNotShow", "kTelemetryOnUpdate", ...): user settings
// under "<prefix>.ui.defaults.<name>" in the program's configuration store.

#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace ui {

base::string_t ui_default_key(const char* name);
// False when unset, unreadable or without a store.
bool read_ui_default(config::config_provider_t* settings, const char* name);
bool has_ui_default(config::config_provider_t* settings, const char* name);
void write_ui_default(config::config_provider_t* settings, const char* name, bool value);
void remove_ui_default(config::config_provider_t* settings, const char* name);

}  // namespace ui
