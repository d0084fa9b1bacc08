// The one executable of every process role. Each role's library adds its
// row to `routes`; a mode without a row ends with a message and status 1.

#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/platform/helper_commands.h"
#include "app/startup/agent_frontend.h"
#include "app/startup/entry_point.h"
#include "imaging/kernels/colour_kernel_table.h"
#include "platform/executable.h"
#include "platform/paths.h"
#include "service/control/control_client.h"
#include "service/core/backend_launcher.h"
#include "service/core/script_runner.h"
#include "service/host/service_route.h"
#include "service/security/permission_profiles.h"
#include "session/incoming/backend/backend_route.h"
#include "session/incoming/incoming_session.h"
#include "session/outgoing/frontend/frontend_route.h"
#include "supportqueue/file_name_request.h"
#include "supportqueue/queue_component.h"
#include "ui/accept/backend_window.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/fatal_alert.h"
#include "ui/shell/installer.h"
#include "ui/shell/shell_rules.h"
#include "ui/shell/window_host.h"

namespace {

int run_frontend(const app::entry_context_t& context) {
  ui::back_up_frontend_settings();
  app::frontend_route_hooks_t hooks;
  hooks.spawn_backend = [] { return app::spawn_backend_process(); };
  hooks.permission_profiles = app::permission_profiles_factory();
  hooks.run_script = [](const base::string_t& script, bool in_terminal) {
    return app::launch_script(script, in_terminal);
  };
  hooks.read_password = []() -> std::optional<base::string_t> {
    app::password_input_t input;
    if (!input.read(0)) return std::nullopt;
    return input.text();
  };
  hooks.make_window_host = [] { return ui::make_window_host(); };
  hooks.stop_wait_limit = ui::stop_wait_limit;
  hooks.make_support_queue = [](app::frontend_t& frontend) {
    return app::make_support_queue(frontend);
  };
  return app::run_frontend_route(context, hooks);
}

// The agent frontend is a frontend that never runs beside another one of
// its user.
int run_agent_frontend(const app::entry_context_t& context) {
  if (app::own_frontend_runs()) {
    context.logger.info("A frontend of this user runs: the agent frontend leaves");
    return app::exit_ok;
  }
  return run_frontend(context);
}

// The backend's sessions load their profiles from the backend's settings;
// the built-in ones (the password's "_unattended_access" among them) are
// read under their own names whether or not a definition names them.
class backend_profiles_t final : public app::i_profile_source_t {
 public:
  explicit backend_profiles_t(config::config_provider_t* store) : store_(store), profiles_(store) {}
  bool load(const base::string_t& name, app::permission_profile_t& out) override {
    if (app::is_fixed_builtin_profile(name)) {
      out = app::read_permission_profile(*store_, name);
      if (out.name.empty()) out.name = name;
      return true;
    }
    out = profiles_.load_profile(name);
    return !out.name.empty();
  }
  std::vector<base::string_t> display_names() override {
    return profiles_.display_names(false, false);
  }

 private:
  config::config_provider_t* store_;
  app::permission_profiles_t profiles_;
};

// A seam of the tests: under a test's root KORVANE_ACCEPT_WINDOW=0 keeps the
// backend without its window (stages that compare a still screen would see
// its session clock run).
bool accept_window_wanted() {
  const char* value = std::getenv("KORVANE_ACCEPT_WINDOW");
  return value == nullptr || std::string_view(value) != "0" || platform::file_system_root().empty();
}

int run_backend(const app::entry_context_t& context) {
  app::backend_options_t options;
  options.permission_profiles = app::permission_profiles_factory();
  options.make_profiles = [](config::config_provider_t* store) {
    return std::unique_ptr<app::i_profile_source_t>(new backend_profiles_t(store));
  };
  options.make_invitation_profiles = [](config::config_provider_t* store) {
    return std::unique_ptr<app::i_invitation_profiles_t>(new app::permission_profiles_t(store));
  };
  // With a display the console user answers in the accept window; without
  // one the sessions run without it.
  std::unique_ptr<ui::backend_window_host_t> windows;
  if (accept_window_wanted() && ui::display_answers()) windows = ui::backend_window_host_t::open();
  if (windows) {
    ui::backend_window_host_t* host = windows.get();
    options.accept_window = [host](app::incoming_session_t& session,
                                   const app::acceptor_env_t& env) {
      return host->make_acceptor(session, env);
    };
    options.run_main_for = [host](std::uint64_t limit_us) { host->run_for(limit_us); };
    options.input_guard = host->input_guard();
    options.whiteboard = [host](std::uint32_t user, config::config_provider_t* settings) {
      return host->overlays(settings).whiteboard_for(user);
    };
    // The pointers and frames come after a session's whiteboard made them.
    options.pointer_overlay = [host](const base::string_t& name, std::uint32_t serial) {
      return host->overlays(nullptr).pointer_for(QString::fromUtf8(name.c_str()), serial);
    };
    options.monitor_watched = [host](std::uint32_t serial, std::uint32_t monitor) {
      host->overlays(nullptr).monitor_watched(serial, monitor);
    };
    options.recording_frame = [host](std::uint32_t serial, const app::recording_frame_t& frame) {
      host->overlays(nullptr).recording_frame(serial, frame);
    };
    options.session_gone = [host](std::uint32_t serial) {
      host->overlays(nullptr).session_gone(serial);
    };
    // The windows read the backend's settings, which go with it.
    options.stopped = [host] { host->close_windows(); };
    options.in_logout = [host] { return host->in_logout(); };
    options.ask_logout = [host](bool global, std::function<void(bool quit)> answered) {
      host->ask_logout(global, std::move(answered));
    };
  }
  return app::run_backend_route(context, std::move(options));
}

// {mode, runner}: the first row for a mode wins.
constexpr app::mode_route_t routes[] = {
    {app::prog_mode_t::local_service,
     [](const app::entry_context_t&) { return app::run_service_route(false); }},
    {app::prog_mode_t::system_service,
     [](const app::entry_context_t&) { return app::run_service_route(true); }},
    {app::prog_mode_t::frontend, run_frontend},
    {app::prog_mode_t::backend, run_backend},
    {app::prog_mode_t::frontend_accept, run_frontend},
    {app::prog_mode_t::session_queue, run_frontend},
    {app::prog_mode_t::agent_frontend, run_agent_frontend},
    {app::prog_mode_t::installer,
     [](const app::entry_context_t&) {
       return ui::run_installer(app::permission_profiles_factory());
     }},
    {app::prog_mode_t::set_password, app::run_control_command},
    {app::prog_mode_t::get_alias, app::run_control_command},
    {app::prog_mode_t::get_id, app::run_control_command},
    {app::prog_mode_t::get_status, app::run_control_command},
};

}  // namespace

// ThreadSanitizer builds: the role processes use libpulse, Xlib and Qt (its
// desktop bus thread) too, whose own synchronisation it cannot see (see
// platform/sanitizer_suppressions_test.cpp).
extern "C" const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\nrace:libpulsecommon\nrace:libpulse.so\nrace:swrast_dri.so\n"
         "mutex:swrast_dri.so\nrace:libQt6Core.so\nrace:libQt6DBus.so\n";
}

// Sanitizer builds: blocks that the desktop bus library, fontconfig and
// Mesa's GL driver keep for the life of the process, once a window opened.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libLLVM\nleak:swrast_dri.so\n"
         "leak:libGLX_mesa.so\n";
}

int main(int argc, char** argv) {
  // The privileged helper, as pkexec starts it: root, one fixed command,
  // none of the roles' start-up.
  if (argc > 1 && app::helper_command_of_option(argv[1]) != nullptr) {
    const auto runner = app::make_process_command_runner();
    return app::run_helper_mode(argc, argv, *runner);
  }
  app::entry_hooks_t hooks;
  hooks.select_pixel_kernels = [] { imaging::select_colour_kernels(); };
  // A downloaded copy's support-queue id, marked on the executable itself.
  hooks.support_queue_suffix = [] {
    return base::string_t(
        app::external_commands_t::support_queue_string(platform::executable_path()).c_str());
  };
  hooks.support_queue_name_check = app::recognise_file_name_request;
  hooks.show_alert = [](const char* message, const char* detail) {
    return ui::show_fatal_alert(message, detail);
  };
  return app::run_entry_point(argc, argv, routes, hooks);
}
