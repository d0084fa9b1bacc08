#include "platform/route_watcher.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <vector>

#include "platform/paths.h"
#include "platform/small_file.h"

namespace platform {

namespace {

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

// The route tables are small; read with O_CLOEXEC like every file.
std::string read_all(const char* absolute) {
  return read_small_file(system_path(absolute), 1 << 20).value_or(std::string());
}

}  // namespace

path_status_t path_status_from_routes(const std::string& ipv4_routes,
                                      const std::string& ipv6_routes) {
  std::istringstream v4(ipv4_routes);
  std::string line;
  std::getline(v4, line);  // header
  while (std::getline(v4, line)) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask
    const std::vector<std::string> c = words(line);
    if (c.size() >= 8 && c[0] != "lo" && c[1] == "00000000" && c[7] == "00000000")
      return path_satisfied;
  }
  std::istringstream v6(ipv6_routes);
  while (std::getline(v6, line)) {
    // destination prefix source prefix next-hop metric refcnt use flags device
    const std::vector<std::string> c = words(line);
    if (c.size() >= 10 && c[9] != "lo" && c[1] == "00" && c[0] == std::string(32, '0') &&
        c[4] != std::string(32, '0'))
      return path_satisfied;
  }
  return path_unsatisfied;
}

path_status_t current_path_status() {
  return path_status_from_routes(read_all("/proc/net/route"), read_all("/proc/net/ipv6_route"));
}

bool route_watcher_t::start(callback_t callback) {
  stop();
  callback_ = std::move(callback);
  netlink_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlink_ < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(netlink_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(netlink_);
    netlink_ = -1;
    return false;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void route_watcher_t::stop() {
  if (thread_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int* fd : {&netlink_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void route_watcher_t::run() {
  callback_(current_path_status());
  for (;;) {
    pollfd polls[2] = {{netlink_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(polls, 2, -1) < 0) continue;
    if (polls[1].revents) return;
    if (!(polls[0].revents & POLLIN)) continue;
    // The contents do not matter: something changed, so look again.
    char buffer[8192];
    while (::recv(netlink_, buffer, sizeof buffer, 0) > 0) {
    }
    callback_(current_path_status());
  }
}

}  // namespace platform
