#pragma once
// The start-up script setting of one peer in the user's settings, keyed by
// alias or by client id, with the script text stored as Base64.

#include <cstdint>

#include "base/strings/string.h"
#include "protocol/records/startup_script_config.h"

namespace config {
class config_provider_t;
}

namespace app {

// The alias keys when the alias's "enabled" holds a boolean, else the id
// keys; enabled when either key says so.
startup_script_config_t load_startup_script(config::config_provider_t& provider,
                                            std::uint32_t peer_id, const base::string_t& alias);
// To the alias keys when the record has an alias, else to the id keys.
void save_startup_script(config::config_provider_t& provider,
                         const startup_script_config_t& script);

}  // namespace app
