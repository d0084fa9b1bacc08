#include "service/core/backend_start.h"

#include "fiber/retry_timer.h"
#include "fiber/wait.h"

namespace app {

base::upid_t start_backend_with(const backend_start_steps_t& steps, base::logger_t& logger) {
  fiber::retry_timer_t timer;
  // The default policy adds a second to the first start.
  timer.start(100);
  base::upid_t obtained;
  std::uint32_t attempt = 0;
  const fiber::wait_end_t end = fiber::wait_for([&](const fiber::msg_ref_t& msg) {
    if (!fiber::msg_match<fiber::retry_timer_t::expired_t>(&timer, msg)) {
      return fiber::step_t::set_aside;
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
      return fiber::step_t::done;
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
