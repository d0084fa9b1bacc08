/*
 * Hands construction on to the dispatcher and the configuration host, and passes each settings
 * change on to the role's hook.
 */
#include "app/objects/app_base.h"

#include <utility>

namespace app {

app_base_t::app_base_t(std::uint32_t flags, permission_profiles_factory_t permission_profiles)
    : main_queue_dispatcher_t(), config_host_t(flags, std::move(permission_profiles)) {}

app_base_t::app_base_t(platform::main_queue_t& queue, std::uint32_t flags,
                       permission_profiles_factory_t permission_profiles)
    : main_queue_dispatcher_t(queue), config_host_t(flags, std::move(permission_profiles)) {}

app_base_t::~app_base_t() = default;

void app_base_t::config_changed(std::int32_t location) {
  // The host takes in the change first, so the hook runs after the host's own handling.
  config_host_t::config_changed(location);
  on_config_reloaded(static_cast<std::uint32_t>(location));
}

}  // namespace app
