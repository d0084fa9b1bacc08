#pragma once
// Watches the kernel's routing, link and address tables through a netlink
// socket on a thread of its own and reports the machine's path status each
// time something there changes (and once at start): 1 satisfied (a default
// route through a non-loopback interface exists), 2 unsatisfied.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace platform {

enum path_status_t : std::uint32_t {
  path_invalid = 0,
  path_satisfied = 1,
  path_unsatisfied = 2,
  path_satisfiable = 3,
};

// From /proc/net/route and /proc/net/ipv6_route texts.
path_status_t path_status_from_routes(const std::string& ipv4_routes,
                                      const std::string& ipv6_routes);
// The same from the files (through the path seam).
path_status_t current_path_status();

class route_watcher_t {
 public:
  using callback_t = std::function<void(std::uint32_t status)>;

  route_watcher_t() = default;
  ~route_watcher_t() { stop(); }
  route_watcher_t(const route_watcher_t&) = delete;
  route_watcher_t& operator=(const route_watcher_t&) = delete;

  // Calls `callback` on the watcher thread. False when netlink is unavailable.
  bool start(callback_t callback);
  void stop();

 private:
  void run();

  callback_t callback_;
  int netlink_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace platform
