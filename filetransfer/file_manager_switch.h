#pragma once
// "tq.features.file_manager", read the same way wherever the file manager is
// offered or served: no value, or one that is no boolean, is off (with a
// warning). The built-in defaults hold true.

namespace config {
class config_provider_t;
}

namespace app {

bool file_manager_switch_on(config::config_provider_t* provider);

}  // namespace app
