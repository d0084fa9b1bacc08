#pragma once
// The signals of a client role's process: SIGTERM and SIGINT ask the role
// to stop, SIGUSR1 runs the role's own request when it has one, and ended
// children are reaped, so a process it started and that ended never looks
// alive.

#include <functional>

#include "base/process/signal_forwarder.h"

namespace app {

class stop_signals_t final : public base::i_signal_target_t {
 public:
  // The process's signal target until destroyed; `stop` runs on the
  // forwarding thread.
  explicit stop_signals_t(std::function<void()> stop, std::function<void()> user_signal = {});
  ~stop_signals_t() override;
  stop_signals_t(const stop_signals_t&) = delete;
  stop_signals_t& operator=(const stop_signals_t&) = delete;

  void on_signal(int signal) override;

 private:
  std::function<void()> stop_;
  std::function<void()> user_signal_;
};

}  // namespace app
