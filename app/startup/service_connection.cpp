#include "app/startup/service_connection.h"

#include "base/logging/logger.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("service_connection");
  return log;
}

}  // namespace

service_lookup_t wait_for_service(i_service_world_t& world) {
  service_lookup_t found = world.find_service();
  for (int i = 1; i < service_lookups && !found.found; ++i) {
    world.sleep(service_lookup_pause);
    found = world.find_service();
  }
  return found;
}

service_connection_t connect_to_service(i_service_world_t& world, external_commands_t& commands) {
  service_connection_t outcome;
  service_lookup_t found = world.find_service();
  if (!found.found) {
    const std::optional<service_unit_state_t> unit = commands.service_state();
    if (unit && unit->installed && unit->enabled && !unit->running) {
      logger().info("Starting the system-wide service");
      for (int attempt = 0; attempt < unit_start_attempts; ++attempt) {
        if (attempt > 0) world.sleep(unit_start_pause);
        ++outcome.unit_starts;
        if (commands.start_service()) {
          found = wait_for_service(world);
          break;
        }
      }
      if (!found.found) logger().error("The system-wide service did not start");
    }
  }
  if (!found.found) {
    if (!world.create_local_namespace()) {
      logger().error("No local namespace for a per-user service");
      outcome.exit_code = exit_no_namespace;
      return outcome;
    }
    outcome.local_started = world.start_local_service();
    found = wait_for_service(world);
  }
  if (!found.found) {
    outcome.exit_code = exit_no_service;
    outcome.alert = "Korvane could not start its service.";
    return outcome;
  }
  outcome.global = found.global;
  if (world.set_up_data_locations(found.global)) return outcome;
  if (found.global && world.set_up_data_locations(false)) return outcome;
  outcome.exit_code = exit_no_data_locations;
  outcome.alert = "Could not initialize the default path";
  return outcome;
}

}  // namespace app
