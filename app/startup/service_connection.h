#pragma once
// How a windowed role finds its service: a live one in the global
// namespace, then the local one; else the system-wide unit, when it is
// installed, enabled and stopped, is started through systemctl (six
// attempts 0.1 s apart, each success followed by the wait); else the
// per-user service in a local namespace of its own, and its wait (20
// look-ups 100 ms apart). The role's data locations follow the service's
// scope, falling back to the user's. Every failure ends with its exit code
// and, where a person must hear of it, an alert text.

#include <chrono>
#include <string>

#include "app/ipc/ipc_namespace.h"
#include "app/platform/external_commands.h"
#include "config/store/prog_mode.h"

namespace app {

struct service_lookup_t {
  bool found = false;
  bool global = false;  // the system-wide service's namespace
};

class i_service_world_t {
 public:
  virtual ~i_service_world_t() = default;
  virtual service_lookup_t find_service() = 0;
  virtual bool create_local_namespace() = 0;
  // The own executable with the one argument "--local-service".
  virtual bool start_local_service() = 0;
  // `failure`: the directory that could not be set up.
  virtual bool set_up_data_locations(bool global, std::string& failure) = 0;
  virtual void sleep(std::chrono::milliseconds time) = 0;
};

inline constexpr int exit_connected = -1;
inline constexpr int exit_no_data_locations = 1;
inline constexpr int exit_no_service = 2;
inline constexpr int exit_no_namespace = 3;

struct service_connection_t {
  int exit_code = exit_connected;
  bool global = false;
  int unit_starts = 0;  // systemctl start attempts
  bool local_started = false;
  std::string alert;         // shown before the process ends; empty for none
  std::string alert_detail;  // the alert's lines below it: the error and whom to ask
};

inline constexpr int unit_start_attempts = 6;
inline constexpr std::chrono::milliseconds unit_start_pause{100};
inline constexpr int service_lookups = 20;
inline constexpr std::chrono::milliseconds service_lookup_pause{100};

service_connection_t connect_to_service(i_service_world_t& world, external_commands_t& commands);

// The last line of a fatal alert: whom the user asks for help.
inline constexpr const char* fatal_support_line =
    "If this message is shown, please contact the support of your Korvane installation.";

// This machine: the IPC namespaces of the service's prefix, the own
// executable started detached as "--local-service" through `runner`, and
// the role's data locations.
class process_service_world_t final : public i_service_world_t {
 public:
  process_service_world_t(const prog_mode_t& mode, i_command_runner_t& runner);
  service_lookup_t find_service() override;
  bool create_local_namespace() override;
  bool start_local_service() override;
  bool set_up_data_locations(bool global, std::string& failure) override;
  void sleep(std::chrono::milliseconds time) override;

 private:
  prog_mode_t mode_;
  i_command_runner_t& runner_;
};

// Up to service_lookups look-ups, service_lookup_pause apart.
service_lookup_t wait_for_service(i_service_world_t& world);

}  // namespace app
