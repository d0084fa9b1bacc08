#include "session/incoming/backend/backend_route.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "app/startup/stop_signals.h"
#include "app/startup/usage.h"
#include "platform/main_queue.h"
#include "session/incoming/backend/backend_termination.h"
#include "session/incoming/backend/linux_backend.h"

namespace app {

namespace {
constexpr std::uint64_t loop_slice_us = 100000;
}  // namespace

int run_backend_route(const entry_context_t&, backend_options_t options) {
  // Without a window the console user's chat lines come from a file of
  // theirs, when they name one.
  if (const char* chat = std::getenv("KORVANE_CHAT_INPUT"); chat != nullptr && *chat != '\0') {
    options.chat_input = chat;
  }
  const std::function<void(std::uint64_t)> run_main_for = options.run_main_for;
  const std::function<void()> stopped = options.stopped;
  const std::function<bool()> in_logout = options.in_logout;
  const auto ask_logout = options.ask_logout;
  linux_backend_t backend{std::move(options)};
  // The windows read the backend's settings: they go before it on every way
  // out (a failed start, a throw), not only after its loop.
  struct windows_closer_t {
    const std::function<void()>& close;
    ~windows_closer_t() {
      if (close) close();
    }
  } closer{stopped};
  platform::main_queue_t& queue = platform::main_queue();
  backend_termination_t termination(
      {in_logout, ask_logout, [&backend] { return !backend.sessions().empty(); },
       [&backend] { return backend.is_global_service(); },
       [&backend] { backend.end_sessions_for_logout(); }, [&backend] { backend.request_stop(); }});
  // The question, when there is one, runs on the main thread.
  stop_signals_t signals(
      [&queue, &termination] { queue.post([&termination] { termination.request(); }); });
  if (!backend.start()) {
    std::fputs(missing_service_text(), stderr);
    return exit_failed;
  }
  while (!backend.stopped()) {
    if (run_main_for) {
      run_main_for(loop_slice_us);
    } else {
      queue.run_for(loop_slice_us);
    }
  }
  return exit_ok;
}

}  // namespace app
