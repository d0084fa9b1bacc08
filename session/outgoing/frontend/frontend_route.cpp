#include "session/outgoing/frontend/frontend_route.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/frontend/frontend_command.h"
#include "app/platform/command_runner.h"
#include "app/platform/external_commands.h"
#include "app/startup/stop_signals.h"
#include "app/startup/usage.h"
#include "base/strings/text_number.h"
#include "platform/main_queue.h"
#include "platform/paths.h"
#include "session/outgoing/frontend/linux_frontend.h"
#include "session/outgoing/frontend/stop_wait.h"

namespace app {

namespace {
constexpr std::uint64_t loop_slice_us = 100000;

// Takes what standard input holds now, without waiting; false once it has
// ended or failed (it is then left alone).
bool read_commands(command_lines_t& lines) {
  pollfd entry{STDIN_FILENO, POLLIN, 0};
  if (::poll(&entry, 1, 0) <= 0) return true;
  char buffer[1024];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  if (got == 0) return false;
  lines.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  return true;
}

}  // namespace

bool quit_keeps_service(bool relaunch, bool logout, bool global_service) {
  return relaunch || (logout && global_service);
}

int run_frontend_route(const entry_context_t& context, const frontend_route_hooks_t& hooks) {
  frontend_options_t options;
  options.headless_target = context.args.headless_target;
  options.headless_playback = context.args.session_file;
  options.accept_mode = context.args.mode.get() == prog_mode_t::frontend_accept;
  options.spawn_backend = hooks.spawn_backend;
  options.permission_profiles = hooks.permission_profiles;
  options.run_script = hooks.run_script;
  options.events = stdout;
  options.make_support_queue = hooks.make_support_queue;
  options.session_queue_command = context.args.sq_cmd;
  const bool session_queue_mode = context.args.mode.get() == prog_mode_t::session_queue;
  // The user's own request for a copy of what the session shows (SIGUSR1).
  if (const char* dump = std::getenv("KORVANE_FRAME_DUMP"); dump != nullptr) {
    options.frame_dump = dump;
  }
  // A line per presented frame, for measuring latency; off unless asked for.
  if (const char* probe = std::getenv("KORVANE_PRESENT_PROBE");
      probe != nullptr && *probe != '\0') {
    options.present_probe = stdout;
  }
  // A test seam like the service's idle time: only under the test root.
  if (const char* wait = std::getenv("KORVANE_ACCEPT_WAIT_MS");
      wait != nullptr && !platform::file_system_root().empty()) {
    std::uint32_t ms = 0;
    if (base::try_string_to_uint32(base::string_t(wait), ms) && ms > 0) options.accept_wait_ms = ms;
  }
  if (context.args.password_stdin) {
    std::optional<base::string_t> password =
        hooks.read_password ? hooks.read_password() : std::nullopt;
    if (!password) {
      std::fprintf(stderr, "No password on standard input\n");
      return exit_failed;
    }
    options.headless_password = std::move(password);
  }
  bool headless = !options.headless_target.empty();
  const bool playback = !options.headless_playback.empty();
  // A relaunch the windows asked for starts once they and the frontend
  // are gone, so the new process finds nothing of this one in its way.
  struct relaunch_t {
    bool asked = false;
    ~relaunch_t() { run(); }
    void run() {
      if (!asked) return;
      asked = false;
      const auto runner = make_process_command_runner();
      external_commands_t(*runner).relaunch({"--frontend"});
    }
  } relaunch;
  // Made before the frontend and gone after it: the sessions' windows
  // outlive the sessions.
  std::unique_ptr<i_window_host_t> windows;
  // A recording plays in a window where there is a display.
  if (!headless && hooks.make_window_host) windows = hooks.make_window_host();
  // A link from outside is never a target: the window asks about it.
  if (context.args.connect_target.is_valid() && !headless && !playback &&
      context.open_text.empty()) {
    base::string_t target = context.args.connect_target.to_string();
    if (!context.args.connect_suffix.empty()) target = target + ":" + context.args.connect_suffix;
    if (windows) {
      options.window_target = target;
    } else {
      // No display to show it on: the session runs as --headless-connect's.
      options.headless_target = target;
      headless = true;
    }
  }
  if (windows) options.windows = &windows->side();
  const bool windowed = !options.window_target.empty();
  // "--session-queue accept <id>" has a window of its own,
  // "request-support" the request sheet over the main window and
  // "connect <id>" the session's window or the wait view.
  const auto windowed_command = [&](std::int32_t type) {
    return windows && session_queue_mode && context.args.sq_cmd.type == type;
  };
  const bool accept_window = windowed_command(session_queue_cmd_t::accept_request);
  const bool request_window = windowed_command(session_queue_cmd_t::request_support);
  const bool connect_window = windowed_command(session_queue_cmd_t::connect_request);
  const bool console =
      !headless && !playback &&
      (!windows || (session_queue_mode && !accept_window && !request_window && !connect_window));
  options.support_queue_console = console;

  linux_frontend_t frontend(std::move(options));
  stop_signals_t signals([&frontend] { frontend.stop(false); },
                         [&frontend] { frontend.dump_frame(); });
  if (!frontend.start()) {
    std::fputs(missing_service_text(), stderr);
    return exit_failed;
  }
  // The windows let go of the settings before the frontend takes them
  // away, on every way out.
  struct settings_use_t {
    i_window_side_t* side;
    ~settings_use_t() {
      if (side == nullptr) return;
      side->use_frontend(nullptr);
      side->use_frontend_actions({});
      side->use_settings(nullptr);
    }
  } settings_use{windows ? &windows->side() : nullptr};
  if (settings_use.side != nullptr) {
    i_window_side_t::frontend_actions_t actions;
    actions.connect = [&frontend](const std::string& address, std::uint32_t session_type) {
      frontend.connect_later(address, session_type);
    };
    actions.play = [&frontend](const std::string& path) { frontend.play_later(path); };
    actions.quit = [&frontend, &relaunch](bool again, bool logout) {
      relaunch.asked = again;
      frontend.stop(quit_keeps_service(again, logout, frontend.is_global_service()));
    };
    actions.carry_consent = [&frontend](bool consent) {
      frontend.usage_reporter().apply_carried_consent(consent ? 1 : 0, frontend.provider());
    };
    actions.relay_state = [&frontend] { return frontend.relay_state(); };
    actions.relay_info = [&frontend] { return frontend.relay_info(); };
    actions.reconnect_relay = [&frontend] { frontend.reconnect_relay(); };
    actions.support_queue_mode = session_queue_mode;
    actions.support_queue_accept = accept_window;
    actions.support_queue_request = request_window;
    actions.support_queue_connect = connect_window;
    actions.report_usage = [&frontend](const char* event) {
      frontend.usage_reporter().report({3, 2}, event, base::string_t());
    };
    settings_use.side->use_frontend_actions(std::move(actions));
    settings_use.side->use_settings(frontend.provider());
    settings_use.side->use_frontend(&frontend);
    if (!context.open_text.empty()) settings_use.side->open_from_outside(context.open_text);
  } else if (!context.open_text.empty()) {
    std::fputs("korvane: a link is only opened in a window, and there is no display\n", stderr);
  }
  if (!headless && !playback && !windows) {
    std::fputs(
        "korvane: the frontend runs without a window (there is no display to show one on) "
        "until it is stopped; --headless-connect <id> opens a session, --help lists the "
        "options\n",
        stderr);
  }
  // After the password line, standard input carries the commands of
  // whoever started the process.
  command_lines_t lines(
      [&frontend](std::string_view line) {
        std::string error;
        if (frontend.support_queue().console_line(line, error)) {
          if (!error.empty()) std::fprintf(stderr, "Command refused: %s\n", error.c_str());
          return;
        }
        if (const std::optional<file_manager_command_t> files =
                parse_file_manager_command(line, error)) {
          if (!frontend.run_file_command(*files, error)) {
            std::fprintf(stderr, "Command refused: %s\n", error.c_str());
          }
          return;
        }
        if (!error.empty()) {
          std::fprintf(stderr, "Command refused: %s\n", error.c_str());
          return;
        }
        const std::optional<frontend_command_t> command = parse_frontend_command(line, error);
        if (!command || !frontend.run_command(*command, error)) {
          std::fprintf(stderr, "Command refused: %s\n", error.c_str());
        }
      },
      [] {
        std::fprintf(stderr, "Command refused: longer than %zu bytes\n", command_lines_t::max_line);
      });
  // The support queue's console reads its commands there too.
  bool commands_open = (headless && context.args.password_stdin) || console;
  platform::main_queue_t& queue = platform::main_queue();
  const auto run_slice = [&](std::uint64_t slice_us) {
    if (windows) {
      windows->run_for(slice_us);
    } else {
      queue.run_for(slice_us);
    }
  };
  while (!frontend.stop_asked()) {
    run_slice(loop_slice_us);
    // The user closed the last window: the frontend ends with it.
    if (windows && windows->all_closed()) frontend.stop(false);
    if (commands_open) commands_open = read_commands(lines);
  }
  // The windows and the main queue go on while the stop runs, which may
  // need them. The desktop application's quit is bounded; a frontend
  // without windows is its caller's, who may wait for the whole stop.
  bool in_time = true;
  if (windows && hooks.stop_wait_limit) {
    in_time = wait_for_stop([&frontend] { return frontend.stopped(); }, run_slice,
                            *hooks.stop_wait_limit);
  } else {
    while (!frontend.stopped()) run_slice(loop_slice_us);
  }
  const int code =
      (headless || playback || windowed) && !frontend.session_ran() ? exit_failed : exit_ok;
  if (code == exit_failed) std::fprintf(stderr, "The session did not start\n");
  if (!in_time) {
    // The frontend's threads are still inside its stop: taking it apart
    // under them is not safe, and waiting longer keeps the user's quit
    // from ending the program. The process ends here.
    context.logger.error("The frontend did not stop in time: the process ends without it");
    std::fprintf(stderr, "The frontend did not stop in time\n");
    relaunch.run();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace app
