#include "service/core/backend_start.h"

#include "fiber/retry_timer.h"
#include "fiber/scheduler.h"
#include "fiber/wait.h"

namespace app {

namespace {

// Until the namespace lists a backend, the one obtained ends or the wait's
// bound passes; false on a quit.
bool wait_for_listing(const backend_start_steps_t& steps, const base::upid_t& obtained,
                      base::logger_t& logger) {
  for (std::uint32_t waited = 0; waited < backend_listing_wait_ms;
       waited += backend_listing_step_ms) {
    if (steps.find_listed().is_valid()) return true;
    if (!obtained.is_alive()) {
      logger.warning("The backend %u the frontend started ended before it was listed",
                     obtained.pid);
      return true;
    }
    if (!fiber::sleep(backend_listing_step_ms)) return false;
  }
  logger.warning("The backend %u the frontend started was not listed in %u ms", obtained.pid,
                 backend_listing_wait_ms);
  return true;
}

}  // namespace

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
  if (obtained.is_valid() && steps.find_listed && !wait_for_listing(steps, obtained, logger)) {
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
