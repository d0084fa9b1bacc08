#include "app/startup/service_connection.h"

#include <thread>

#include "app/ipc/ipc_prefix.h"
#include "base/logging/logger.h"
#include "config/locations/data_locations.h"
#include "platform/executable.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("service_connection");
  return log;
}

}  // namespace

process_service_world_t::process_service_world_t(const prog_mode_t& mode,
                                                 i_command_runner_t& runner)
    : mode_(mode), runner_(runner) {}

service_lookup_t process_service_world_t::find_service() {
  ipc_namespace_t probe(false);
  const base::upid_t found = probe.find_service(service_ipc_prefix());
  service_lookup_t lookup{found.is_valid(), found.is_valid() && probe.is_global()};
  probe.close();
  return lookup;
}

bool process_service_world_t::create_local_namespace() {
  // Only whether it can be made: the service makes and keeps its own.
  ipc_namespace_t local(false);
  const bool made = local.create(service_ipc_prefix(), false);
  local.close();
  return made;
}

bool process_service_world_t::start_local_service() {
  const std::string self = platform::executable_path();
  if (self.empty() || !runner_.start_detached({self, "--local-service"})) {
    logger().error("Cannot start a per-user service");
    return false;
  }
  logger().info("Started a per-user service");
  return true;
}

bool process_service_world_t::set_up_data_locations(bool global, std::string& failure) {
  base::string_t name;
  if (data_locations::setup(mode_, name, global)) return true;
  logger().error("Data locations not set up (%s)", name.c_str());
  failure = name.c_str();
  return false;
}

void process_service_world_t::sleep(std::chrono::milliseconds time) {
  std::this_thread::sleep_for(time);
}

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
    outcome.alert_detail = fatal_support_line;
    return outcome;
  }
  outcome.global = found.global;
  std::string failure;
  if (world.set_up_data_locations(found.global, failure)) return outcome;
  if (found.global && world.set_up_data_locations(false, failure)) return outcome;
  outcome.exit_code = exit_no_data_locations;
  outcome.alert = "Could not initialize the default path";
  outcome.alert_detail = "Error: " + failure + ".\n" + fatal_support_line;
  return outcome;
}

}  // namespace app
