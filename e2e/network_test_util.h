#pragma once
// Three network namespaces the test makes (root only) and removes: the
// relay's (R, holding the bridge) and two machines, A and B, each joined to
// the bridge by a veth pair. Addresses: R 10.60.0.1, A 10.60.0.2,
// B 10.60.0.3, all on 10.60.0.0/24; multicast goes over the bridge.
// Nothing touches the host's own
// network. Names carry the test's pid, so namespaces a killed run left
// behind are found and removed by the next one.

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/child_test_util.h"
#include "e2e/cleanup_test_util.h"

namespace e2e {

inline constexpr char relay_address[] = "10.60.0.1";

class network_t {
 public:
  enum node_t { relay = 0, machine_a = 1, machine_b = 2 };

  network_t() {
    remove_leftovers();
    const std::string tag = std::string(name_prefix) + std::to_string(::getpid()) + "-";
    names_ = {tag + "r", tag + "a", tag + "b"};
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    if (std::system("ip netns list >/dev/null 2>&1") != 0) {
      why_ = "`ip netns` is missing (Debian package iproute2)";
      return;
    }
    const std::string ip = find_program("ip");
    for (const std::string& ns : names_)
      cleanup_slots_.push_back(signal_cleanup_t::add({ip, "netns", "del", ns}));
    const std::string r = names_[relay];
    std::vector<std::string> steps;
    for (const std::string& ns : names_) {
      steps.push_back("ip netns add " + ns);
      steps.push_back("ip -n " + ns + " link set lo up");
    }
    steps.push_back("ip -n " + r + " link add br0 type bridge");
    steps.push_back("ip -n " + r + " addr add " + std::string(relay_address) + "/24 dev br0");
    // Multicast floods the bridge (LAN discovery): no querier runs here.
    steps.push_back("ip -n " + r + " link set br0 type bridge mcast_snooping 0");
    steps.push_back("ip -n " + r + " link set br0 up");
    for (const node_t node : {machine_a, machine_b}) {
      const std::string& ns = names_[node];
      const std::string port = node == machine_a ? "pa" : "pb";
      steps.push_back("ip -n " + ns + " link add eth0 type veth peer name " + port + " netns " + r);
      steps.push_back("ip -n " + r + " link set " + port + " master br0");
      steps.push_back("ip -n " + r + " link set " + port + " up");
      steps.push_back("ip -n " + ns + " addr add " + address(node) + "/24 dev eth0");
      steps.push_back("ip -n " + ns + " link set eth0 up");
      steps.push_back("ip -n " + ns + " route add 224.0.0.0/4 dev eth0");
    }
    for (const std::string& step : steps) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "network set-up failed at: " + step;
        return;
      }
    }
    ok_ = true;
  }
  ~network_t() {
    for (const std::string& ns : names_)
      std::system(("ip netns del " + ns + " 2>/dev/null").c_str());
    for (const int slot : cleanup_slots_) signal_cleanup_t::drop(slot);
  }
  network_t(const network_t&) = delete;
  network_t& operator=(const network_t&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  const std::string& name(node_t node) const { return names_[node]; }
  static std::string address(node_t node) {
    return "10.60.0." + std::to_string(static_cast<int>(node) + 1);
  }
  // An O_CLOEXEC descriptor of the node's namespace for setns, or -1.
  int open_namespace(node_t node) const {
    return ::open(("/run/netns/" + names_[node]).c_str(), O_RDONLY | O_CLOEXEC);
  }
  // Moves the calling thread into the node's namespace.
  bool enter(node_t node) const {
    const int fd = open_namespace(node);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }
  // Bytes the machine sent on its link to the bridge so far.
  unsigned long long sent_bytes(node_t node) const {
    const std::string command = "ip netns exec " + names_[node] +
                                " cat /sys/class/net/eth0/statistics/tx_bytes 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return 0;
    unsigned long long bytes = 0;
    if (std::fscanf(pipe, "%llu", &bytes) != 1) bytes = 0;
    ::pclose(pipe);
    return bytes;
  }

 private:
  static constexpr char name_prefix[] = "kv60-";

  // Namespaces of runs whose process is gone.
  static void remove_leftovers() {
    DIR* dir = ::opendir("/run/netns");
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind(name_prefix, 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + sizeof name_prefix - 1, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0) stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale)
      std::system(("ip netns del " + name + " 2>/dev/null").c_str());
  }

  std::vector<std::string> names_;
  std::vector<int> cleanup_slots_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace e2e
