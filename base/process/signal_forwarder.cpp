#include "base/process/signal_forwarder.h"

#include <atomic>

#include "base/logging/logger.h"
#include "platform/signals.h"

namespace base {

namespace {

std::atomic<i_signal_target_t*> target{nullptr};

const char* logger_name() { return "signals"; }

}  // namespace

void set_signal_target(i_signal_target_t* new_target) { target.store(new_target); }

void install_signal_handler(int signal) {
  if (!platform::forward_signal(signal, &on_signal)) {
    logger_t logger(logger_name);
    logger.error("cannot forward signal %d", signal);
  }
}

void on_signal(int signal) {
  if (i_signal_target_t* current = target.load()) current->on_signal(signal);
}

}  // namespace base
