#pragma once
// The service process's notices of sleep and wake: logind's PrepareForSleep
// on the system bus, read on a thread of its own ("power") and handed to
// the published service objects (on_power_message). Without a bus that
// answers, the thread ends and the service hears of no sleep.

#include <thread>

namespace app {

class power_watch_t {
 public:
  power_watch_t();
  // Stops and joins the thread.
  ~power_watch_t();
  power_watch_t(const power_watch_t&) = delete;
  power_watch_t& operator=(const power_watch_t&) = delete;

 private:
  void run();

  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace app
