#include "service/core/backend_start.h"

#include "fiber/retry_timer.h"
#include "fiber/wait.h"

namespace app {

namespace {

// How long a backend a frontend started may take to register itself.
constexpr std::uint32_t registration_checks = 150;
constexpr std::uint32_t registration_check_ms = 100;

}  // namespace

base::upid_t start_backend_with(const backend_start_steps_t& steps, base::logger_t& logger) {
  fiber::retry_timer_t timer;
  // The default policy adds a second to the first start.
  timer.start(100);
  base::upid_t obtained;
  std::uint32_t attempt = 0;
  std::uint32_t registration_waits = 0;
  // A backend that a frontend of another user than root started is not in
  // the registry yet: it registers itself through this service once it
  // runs. Only that registration, which the kernel vouches for, is taken,
  // never the frontend's word.
  const auto registered = [&] {
    return !steps.find_registered || steps.find_registered().is_valid();
  };
  const fiber::wait_end_t end = fiber::wait_for([&](const fiber::msg_ref_t& msg) {
    if (!fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg)) {
      return fiber::step_t::set_aside;
    }
    if (obtained.is_valid()) {
      if (registered()) return fiber::step_t::done;
      if (++registration_waits >= registration_checks || !obtained.is_alive()) {
        logger.warning("The backend %u the frontend started did not register", obtained.pid);
        return fiber::step_t::done;
      }
      timer.start(registration_check_ms);
      return fiber::step_t::handled;
    }
    const std::uint32_t n = attempt++;
    const bool console = steps.console_user_exists();
    if (n > 99) return fiber::step_t::done;
    if (n > 10 && !console) {
      logger.info("Nobody at the console (user 0); no frontend will start the backend");
      return fiber::step_t::done;
    }
    const base::upid_t backend = steps.request_from_frontend();
    if (backend.is_valid() && backend.is_alive()) {
      obtained = backend;
      if (registered()) return fiber::step_t::done;
      timer.start(registration_check_ms);
      return fiber::step_t::handled;
    }
    timer.start(200);
    return fiber::step_t::handled;
  });
  timer.stop();
  // The service is going away: nothing is started for it any more.
  if (end == fiber::wait_end_t::quit) {
    logger.info("Asked to quit while a backend was awaited");
    return base::upid_t();
  }
  if (!steps.console_user_exists() && !obtained.is_valid()) {
    logger.info("Starting the backend directly");
    steps.launch_directly();
  }
  return steps.find_or_launch();
}

}  // namespace app
