#pragma once
// The one entry point of every process role. It prepares the process (file
// mask, custom build, locale, thread name, command line, log file, version,
// open-files limit, pixel kernels) and then takes the path of the program
// mode: a command-line request, a service, or a windowed role.
//
// Roles are reached through a table of routes that the executable hands in,
// so each role's library adds its row in program/main.cpp without this library
// depending on it. A mode without a row ends with a line naming it and
// status 1.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "app/cmdline/cmd_args.h"
#include "base/strings/string.h"

namespace base {
class logger_t;
}

namespace app {

// Exit statuses of the entry point itself.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_not_offered = 7002;
inline constexpr int exit_needs_admin = 8000;

// Which way start-up goes on after preparing the process.
enum class mode_path_t {
  command_line,  // one request to the service, its result is the status
  service,       // the local or system-wide service until it stops
  windowed,      // the roles with a user interface (and their helpers)
  refused,       // ends during start-up
};
mode_path_t path_of_mode(int32_t mode);

class ipc_namespace_t;

struct entry_context_t {
  const cmd_args_t& args;
  int argc;
  char** argv;
  base::logger_t& logger;
  // Command-line path only: the running service's namespace, else the
  // per-user one it created; null on the other paths.
  ipc_namespace_t* command_namespace;
  // A desktop frontend's link or file from outside (handed over when a
  // frontend already runs): asked about in its window, never connected by
  // itself; empty when there is none.
  std::string open_text = {};
};

// Runs the role; its result is the process's exit status.
using mode_runner_t = int (*)(const entry_context_t& context);

struct mode_route_t {
  int32_t mode;
  mode_runner_t run;
};

// What the entry point asks of libraries above it; every member may be left empty.
struct entry_hooks_t {
  // Picks the image kernels for this processor.
  void (*select_pixel_kernels)() = nullptr;
  // The support-queue suffix of this installation ("" for none).
  base::string_t (*support_queue_suffix)() = nullptr;
  support_queue_name_check_t support_queue_name_check = nullptr;
  // Shows a fatal start-up alert (its text and the lines below it) and
  // returns once the user has closed it; false when there is no display.
  bool (*show_alert)(const char* message, const char* detail) = nullptr;
};

// main's body. `routes` name a runner per mode; the version query and the
// modes this version refuses need none.
int run_entry_point(int argc, char** argv, std::span<const mode_route_t> routes,
                    const entry_hooks_t& hooks);

// The first route for `mode`, or null.
const mode_route_t* find_route(std::span<const mode_route_t> routes, int32_t mode);

// The program path with the support-queue suffix appended, when no argument
// begins with "--" and the suffix is not empty; else the path unchanged.
base::string_t program_path_for(int argc, char** argv, const base::string_t& suffix);

}  // namespace app
