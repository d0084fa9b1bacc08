#include "filetransfer/file_manager_switch.h"

#include "base/logging/logger.h"
#include "base/strings/text_number.h"
#include "config/store/config_provider.h"

namespace app {

bool file_manager_switch_on(config::config_provider_t* provider) {
  static const char key[] = "tq.features.file_manager";
  base::string_t text;
  bool value = false;
  if (provider == nullptr || !provider->get(key, text, nullptr)) {
    base::logger_t("file_manager").warning("%s has no value: the file manager is off", key);
    return false;
  }
  if (!base::try_string_to_bool(text, value)) {
    base::logger_t("file_manager")
        .warning("%s is \"%s\", no boolean: the file manager is off", key, text.c_str());
    return false;
  }
  return value;
}

}  // namespace app
