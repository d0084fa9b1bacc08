#include "app/startup/entry_point.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/entry/program_version.h"
#include "app/frontend/open_handoff.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_prefix.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/startup/custom_build_seam.h"
#include "app/startup/open_files_limit.h"
#include "app/startup/portable_updater.h"
#include "app/startup/service_connection.h"
#include "app/startup/signal_handlers.h"
#include "app/startup/startup_log.h"
#include "app/startup/usage.h"
#include "base/logging/log_file.h"
#include "base/logging/logger.h"
#include "base/strings/key_prefix.h"
#include "base/threading/thread_id.h"
#include "config/builtin/custom_build.h"
#include "config/locations/data_locations.h"
#include "platform/display_source.h"
#include "platform/object_home.h"

namespace app {

namespace {

using m = prog_mode_t;

// Messages printed for the user go out without a line end, as scripts
// that read them expect.
void print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int not_built(const entry_context_t& context) {
  std::fprintf(stderr, "korvane: the role \"%s\" (mode %d) is not part of this build\n",
               context.args.mode.short_name(), context.args.mode.get());
  context.logger.error("No role for mode %d (%s) in this build", context.args.mode.get(),
                       context.args.mode.short_name());
  return exit_failed;
}

int run_route(std::span<const mode_route_t> routes, const entry_context_t& context) {
  const mode_route_t* route = find_route(routes, context.args.mode.get());
  if (route == nullptr || route->run == nullptr) return not_built(context);
  return route->run(context);
}

bool set_up_data_locations(const prog_mode_t& mode, bool system_wide, base::logger_t& logger) {
  base::string_t failure;
  if (data_locations::setup(mode, failure, system_wide)) return true;
  logger.error("Data locations not set up (%s)", failure.c_str());
  return false;
}

int command_line_path(std::span<const mode_route_t> routes, entry_context_t context) {
  // Linux runs no translated processes: there is no emulation warning to give.
  ipc_namespace_t command_namespace(false);
  const base::string_t prefix = service_ipc_prefix();
  if (!command_namespace.find_service(prefix).is_valid() &&
      !command_namespace.create(prefix, false)) {
    context.logger.warning("No IPC namespace for the request");
  }
  const bool global = command_namespace.is_global();
  if (!set_up_data_locations(context.args.mode, global, context.logger)) return exit_failed;
  context.command_namespace = &command_namespace;

  switch (context.args.mode.get()) {
    case m::get_version:
      print(base::program_version().to_string().c_str());
      return exit_ok;
    case m::add_profile:
    case m::remove_profile:
      return exit_not_offered;
    case m::set_password:
      // The rights that count are the effective ones.
      if (!global || ::geteuid() != 0) {
        if (::geteuid() == 0) {
          print("ERROR: Could not connect to the korvane service");
        } else {
          std::printf("ERROR: Setting the password requires administrator privileges %u",
                      static_cast<unsigned>(::geteuid()));
          std::fflush(stdout);
        }
        return exit_needs_admin;
      }
      context.logger.info("Setting the unattended-access password");
      break;
    default:
      break;
  }
  return run_route(routes, context);
}

int service_path(std::span<const mode_route_t> routes, const entry_context_t& context) {
  const bool system_wide = context.args.mode.get() == m::system_service;
  if (!set_up_data_locations(context.args.mode, system_wide, context.logger)) {
    context.logger.explode("The service cannot run without its data locations");
  }
  return run_route(routes, context);
}

// A frontend with windows to show (a display answers, no headless session
// or playback asked for): the way a desktop starts it.
// Started from the desktop's menu, the process has no terminal to print to:
// the alert shows on the display too.
void show_fatal_alert(const service_connection_t& connection, const entry_hooks_t& hooks,
                      base::logger_t& logger) {
  std::fprintf(stderr, "korvane: %s\n%s\n", connection.alert.c_str(),
               connection.alert_detail.c_str());
  if (hooks.show_alert == nullptr ||
      !hooks.show_alert(connection.alert.c_str(), connection.alert_detail.c_str())) {
    logger.warning("No display for the alert \"%s\"", connection.alert.c_str());
  }
}

bool desktop_start(const entry_context_t& context) {
  const int32_t mode = context.args.mode.get();
  if ((mode != m::frontend && mode != m::agent_frontend) || !context.args.headless_target.empty() ||
      !context.args.session_file.empty())
    return false;
  std::vector<platform::display_info_t> displays;
  return platform::x11_display_source().list(displays) == 0 && !displays.empty();
}

// A client role keeps its files where the system-wide service keeps them
// when one runs, and falls back to its own directory when the shared files
// are missing. The installer, which repairs an installation, always uses
// its own.
bool set_up_client_locations(const entry_context_t& context) {
  const prog_mode_t& mode = context.args.mode;
  bool global = false;
  if (mode.get() != m::installer) {
    ipc_namespace_t probe(false);
    global = probe.find_service(service_ipc_prefix()).is_valid() && probe.is_global();
  }
  base::string_t failure;
  if (data_locations::setup(mode, failure, global)) return true;
  context.logger.error("Data locations not set up (%s)", failure.c_str());
  if (global && data_locations::setup(mode, failure, false)) return true;
  if (global) context.logger.error("Own data locations not set up (%s)", failure.c_str());
  std::fprintf(stderr, "korvane: Could not initialize the default path (%s)\n", failure.c_str());
  return false;
}

// The first argument that is a link or one of the program's files.
std::string handed_text_of(const cmd_args_t& args) {
  for (const base::string_t& argument : args.arguments) {
    const std::string text = argument.c_str();
    if (is_handed_text(text)) return text;
  }
  return std::string();
}

int windowed_path(std::span<const mode_route_t> routes, const entry_context_t& given,
                  const entry_hooks_t& hooks) {
  // The desktop opens a support-queue link as "--frontend <link>", which the
  // command line reads as the support-queue mode for whatever the link
  // names. Such a link goes the way of every other link instead: to the
  // frontend, which starts that mode only for a request id of the program's
  // form.
  if (given.args.mode.get() == prog_mode_t::session_queue && !handed_text_of(given.args).empty()) {
    cmd_args_t as_frontend = given.args;
    as_frontend.mode.set(prog_mode_t::frontend);
    as_frontend.sq_cmd = session_queue_cmd_t{};
    base::set_log_process_role(as_frontend.mode.short_name());
    given.logger.info("A support-queue link goes to the frontend");
    const entry_context_t context{
        as_frontend,    given.argc, given.argv, given.logger, given.command_namespace,
        given.open_text};
    return windowed_path(routes, context, hooks);
  }
  const base::string_t log = base::log_path();
  install_signal_handlers(open_crash_log(log.c_str()));
  entry_context_t context = given;
  const bool frontend = context.args.mode.get() == prog_mode_t::frontend;
  // A link or file goes to the frontend that already runs, which asks the
  // user about it; this process has nothing more to do.
  const std::string handed = frontend ? handed_text_of(context.args) : std::string();
  if (!handed.empty() && hand_over_open_text(handed)) {
    context.logger.info("Handed a %zu-byte request to the running frontend", handed.size());
    return exit_ok;
  }
  // So does a recording to play: the running frontend's windows play it.
  if (frontend && !context.args.session_file.empty()) {
    std::error_code failed;
    const std::string recording =
        std::filesystem::absolute(context.args.session_file.c_str(), failed).string();
    if (!failed && is_handed_recording(recording) && hand_over_open_text(recording)) {
      context.logger.info("Handed a recording to the running frontend");
      print("The recording plays in the running frontend");
      return exit_ok;
    }
  }
  // A target alone (a link, a shortcut's command) opens nothing; one the
  // user gave to "--frontend" themselves opens the session, but a link
  // given there (the desktop's way to open one) is only asked about.
  const bool typed_for_frontend = context.args.mode_named && frontend;
  if (!handed.empty() && (typed_for_frontend || !context.args.connect_target.is_valid())) {
    context.open_text = handed;
  } else if (context.args.connect_target.is_valid() && !typed_for_frontend) {
    context.logger.error("Refused a connect target given on the command line");
    print("Connection via cli is disabled in this version. Please use shortcuts files instead");
    return exit_not_offered;
  }
  if (context.args.with_password) {
    context.logger.error("Refused --with-password");
    print("This option is disabled in this application version.");
    return exit_not_offered;
  }
  // A copy beside the installed one offers to update it, and needs no service.
  if (frontend && desktop_start(context) && runs_as_portable_updater()) {
    context.logger.info("This copy is not the installed one: it runs as the installer");
    cmd_args_t as_installer = context.args;
    as_installer.mode.set(prog_mode_t::installer);
    base::set_log_process_role(as_installer.mode.short_name());
    const entry_context_t installer{
        as_installer,     context.argc, context.argv, context.logger, context.command_namespace,
        context.open_text};
    return run_route(routes, installer);
  }
  // The frontend started on a desktop brings up a service when none runs.
  if (desktop_start(context)) {
    const auto runner = make_process_command_runner();
    external_commands_t commands(*runner);
    process_service_world_t world(context.args.mode, *runner);
    const service_connection_t connection = connect_to_service(world, commands);
    if (connection.exit_code != exit_connected) {
      context.logger.error("No service for the frontend (%d)", connection.exit_code);
      if (!connection.alert.empty()) show_fatal_alert(connection, hooks, context.logger);
      return connection.exit_code;
    }
    return run_route(routes, context);
  }
  if (!set_up_client_locations(context)) return exit_failed;
  return run_route(routes, context);
}

bool has_double_dash_argument(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] != nullptr && std::strncmp(argv[i], "--", 2) == 0) return true;
  }
  return false;
}

}  // namespace

mode_path_t path_of_mode(int32_t mode) {
  switch (mode) {
    case m::set_password:
    case m::get_alias:
    case m::get_id:
    case m::get_status:
    case m::get_version:
    case m::add_profile:
    case m::remove_profile:
      return mode_path_t::command_line;
    case m::admin_settings:
      return mode_path_t::refused;
    case m::local_service:
    case m::system_service:
      return mode_path_t::service;
    default:
      return mode_path_t::windowed;
  }
}

const mode_route_t* find_route(std::span<const mode_route_t> routes, int32_t mode) {
  for (const mode_route_t& route : routes) {
    if (route.mode == mode) return &route;
  }
  return nullptr;
}

base::string_t program_path_for(int argc, char** argv, const base::string_t& suffix) {
  const base::string_t path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  if (suffix.empty() || has_double_dash_argument(argc, argv)) return path;
  return path + suffix;
}

int run_entry_point(int argc, char** argv, std::span<const mode_route_t> routes,
                    const entry_hooks_t& hooks) {
  // Owner-only unless a file says otherwise: the files that must be shared
  // set their modes explicitly.
  ::umask(077);
  custom_block_view_t block = embedded_custom_block();
  if (block.data == nullptr) block = test_custom_block();
  load_custom_build(block.data, block.length);
  base::force_utf8_locale();
  base::set_thread_name("main");

  std::vector<char*> arguments(argv, argv + argc);
  std::string program;
  if (hooks.support_queue_suffix != nullptr && !has_double_dash_argument(argc, argv)) {
    const base::string_t suffix = hooks.support_queue_suffix();
    if (!suffix.empty()) {
      program = program_path_for(argc, argv, suffix).c_str();
      if (arguments.empty()) arguments.push_back(nullptr);
      arguments[0] = program.data();
    }
  }

  std::optional<cmd_args_t> args;
  try {
    args.emplace(static_cast<int>(arguments.size()), arguments.data(), prog_mode_t(m::frontend),
                 hooks.support_queue_name_check);
  } catch (const unknown_option_exception_t& error) {
    std::fprintf(stderr, "korvane: %s\n%s", error.what(), usage_text());
    return exit_failed;
  } catch (const parse_exception_t& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return exit_failed;
  }
  if (args->help) {
    print(usage_text());
    return exit_ok;
  }
  if (args->manual_page) {
    print(manual_page_text().c_str());
    return exit_ok;
  }

  base::install_log_file(false);
  base::set_log_path(data_locations::trace_path(base::string_t(base::product_name()) + ".trace"));
  base::set_log_process_role(args->mode.short_name());
  publish_program_version();

  base::logger_t logger("main");
  log_startup(logger, *args);
  // Every role keeps its segments, events and sockets among its user's
  // objects; without a safe place for them it stops here, in words.
  const platform::object_home_t home =
      platform::object_home(static_cast<std::uint32_t>(::geteuid()));
  if (home.path.empty() && args->mode.get() != m::get_version) {
    logger.error("No place for this user's objects: %s", home.problem.c_str());
    std::fprintf(stderr, "korvane: no place for this user's objects: %s\n", home.problem.c_str());
    return exit_failed;
  }
  raise_open_files_limit(logger);
  if (hooks.select_pixel_kernels != nullptr) hooks.select_pixel_kernels();

  const entry_context_t context{*args, static_cast<int>(arguments.size()), arguments.data(), logger,
                                nullptr};
  switch (path_of_mode(args->mode.get())) {
    case mode_path_t::command_line:
      return command_line_path(routes, context);
    case mode_path_t::service:
      return service_path(routes, context);
    case mode_path_t::refused:
      logger.explode("--admin-settings is not offered by this program");
    case mode_path_t::windowed:
      break;
  }
  return windowed_path(routes, context, hooks);
}

}  // namespace app
