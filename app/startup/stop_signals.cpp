#include "app/startup/stop_signals.h"

#include <sys/wait.h>

#include <csignal>

namespace app {

stop_signals_t::stop_signals_t(std::function<void()> stop) : stop_(std::move(stop)) {
  base::set_signal_target(this);
  for (const int signal : {SIGTERM, SIGINT, SIGCHLD}) base::install_signal_handler(signal);
}

stop_signals_t::~stop_signals_t() { base::set_signal_target(nullptr); }

void stop_signals_t::on_signal(int signal) {
  if (signal == SIGCHLD) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return;
  }
  if (signal == SIGTERM || signal == SIGINT) stop_();
}

}  // namespace app
