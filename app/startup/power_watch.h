#pragma once
// The service process's notices of sleep and wake: logind's PrepareForSleep
// on the system bus, read on a thread of its own ("power") and handed to
// its receiver (the service runner's on_power_message). Without a bus that
// answers, the thread ends and the service hears of no sleep.

#include <functional>
#include <thread>

namespace app {

enum class power_message_t { will_sleep, has_powered_on };

class power_watch_t {
 public:
  using receiver_t = std::function<void(power_message_t)>;
  // `receive` is called on the watch's thread.
  explicit power_watch_t(receiver_t receive);
  // Stops and joins the thread.
  ~power_watch_t();
  power_watch_t(const power_watch_t&) = delete;
  power_watch_t& operator=(const power_watch_t&) = delete;

 private:
  void run();

  receiver_t receive_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace app
