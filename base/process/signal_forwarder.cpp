#include "base/process/signal_forwarder.h"

#include <atomic>
#include <mutex>

#include "base/logging/logger.h"
#include "platform/signals.h"

namespace base {

namespace {

std::atomic<i_signal_target_t*> target{nullptr};
// Held through a call of the target: whoever clears or replaces it waits
// for that call, so a target may be destroyed once it has cleared itself.
// Recursive: a target may clear itself from its own call.
std::recursive_mutex calling;

const char* logger_name() { return "signals"; }

}  // namespace

void set_signal_target(i_signal_target_t* new_target) {
  std::lock_guard<std::recursive_mutex> guard(calling);
  target.store(new_target);
}

void install_signal_handler(int signal) {
  if (!platform::forward_signal(signal, &on_signal)) {
    logger_t logger(logger_name);
    logger.error("cannot forward signal %d", signal);
  }
}

void on_signal(int signal) {
  std::lock_guard<std::recursive_mutex> guard(calling);
  if (i_signal_target_t* current = target.load()) current->on_signal(signal);
}

}  // namespace base
