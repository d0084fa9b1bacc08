#pragma once
// "tq.features.file_manager", read the same way wherever the file manager is
// offered or served. The built-in defaults hold true; a store without a
// value, or with one that is no boolean, gives `when_unset` (with a
// warning): the file-manager server and its feature serve then, the
// session's gates and capability report hold it off.

namespace config {
class config_provider_t;
}

namespace app {

bool file_manager_switch_on(config::config_provider_t* provider, bool when_unset);

}  // namespace app
