#include "app/startup/stop_signals.h"

#include <sys/wait.h>

#include <csignal>

#include "base/process/child_reservations.h"

namespace app {

stop_signals_t::stop_signals_t(std::function<void()> stop, std::function<void()> user_signal)
    : stop_(std::move(stop)), user_signal_(std::move(user_signal)) {
  base::set_signal_target(this);
  for (const int signal : {SIGTERM, SIGINT, SIGCHLD}) base::install_signal_handler(signal);
  if (user_signal_) base::install_signal_handler(SIGUSR1);
}

stop_signals_t::~stop_signals_t() { base::set_signal_target(nullptr); }

void stop_signals_t::on_signal(int signal) {
  if (signal == SIGCHLD) {
    base::reap_unreserved_children();
    return;
  }
  if (signal == SIGTERM || signal == SIGINT) stop_();
  if (signal == SIGUSR1 && user_signal_) user_signal_();
}

}  // namespace app
