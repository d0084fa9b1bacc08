#include "filetransfer/file_manager_switch.h"

#include "base/logging/logger.h"
#include "base/strings/text_number.h"
#include "config/store/config_provider.h"

namespace app {

bool file_manager_switch_on(config::config_provider_t* provider, bool when_unset) {
  static const char key[] = "tq.features.file_manager";
  const char* taken = when_unset ? "on" : "off";
  base::string_t text;
  bool value = false;
  if (provider == nullptr || !provider->get(key, text, nullptr)) {
    base::logger_t("file_manager").warning("%s has no value: the file manager is %s", key, taken);
    return when_unset;
  }
  if (!base::try_string_to_bool(text, value)) {
    base::logger_t("file_manager")
        .warning("%s is \"%s\", no boolean: the file manager is %s", key, text.c_str(), taken);
    return when_unset;
  }
  return value;
}

}  // namespace app
