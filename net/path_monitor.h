#pragma once
// Tells the service when the machine's connectivity changes, so that it can
// reconnect without waiting for time-outs. The platform watcher reports path
// statuses on its own thread; they are mapped to a three-valued state and
// only changes reach the listener (on that thread).

#include <cstdint>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "platform/route_watcher.h"

namespace tqnet {

class i_connectivity_listener_t {
 public:
  virtual ~i_connectivity_listener_t() = default;
  // 0 offline, 2 reachable on demand, 3 online.
  virtual void on_connectivity_changed(std::uint32_t value) = 0;
};

// Path status (0 invalid, 1 satisfied, 2 unsatisfied, 3 satisfiable) to the
// reported value; false for a status that is ignored.
bool map_path_status(std::uint32_t status, std::uint32_t& value);

class network_monitor_t {
 public:
  explicit network_monitor_t(i_connectivity_listener_t* listener);
  ~network_monitor_t();
  network_monitor_t(const network_monitor_t&) = delete;
  network_monitor_t& operator=(const network_monitor_t&) = delete;

  // Starts watching; true (nothing is watched where netlink is unavailable).
  bool start();
  // One path update, as the watcher delivers it (tests call it directly).
  void on_path_status(std::uint32_t status);
  std::uint32_t last_value();

 private:
  base::logger_t logger_;
  i_connectivity_listener_t* listener_;
  std::uint32_t last_ = 3;
  std::mutex lock_;
  platform::route_watcher_t watcher_;
};

}  // namespace tqnet
