#pragma once
// Two clients, each behind a NAT of its own, in network namespaces the test
// makes (root only) and removes: client A (192.168.61.2) behind router NA,
// client B (192.168.62.2) behind router NB, the routers' public sides
// 10.61.0.1 and 10.61.0.2 on one bridged network, and on request a relay
// host (10.61.0.3) there too. Each router masquerades what leaves its
// public side (nftables). An unsolicited SYN to a router is answered with a
// reset (plain Linux), or dropped when the pair is made so.
//
// With a delay, every host on the network (the routers, the relay host)
// reaches it through a delay line of its own that delays both directions:
// the host's link sits on a bridge of its own with tap A, a hub switch
// (vde_switch) serves tap A, and a wire filter between that switch and
// tap B, which sits on the network's bridge, holds every packet back. The
// delay processes run in the network's namespace and end with the pair.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tqnet::test {

class nat_pair_t {
 public:
  enum kind_t { nat_resets, nat_drops };
  struct options_t {
    kind_t kind = nat_resets;
    // Added by each host's delay line, each way (0: no delay lines).
    std::uint32_t delay_ms = 0;
    std::uint32_t jitter_ms = 0;
    bool relay_host = false;
  };
  static constexpr const char* public_a = "10.61.0.1";
  static constexpr const char* public_b = "10.61.0.2";
  static constexpr const char* relay_address = "10.61.0.3";

  explicit nat_pair_t(kind_t kind) : nat_pair_t(options_t{kind}) {}
  explicit nat_pair_t(const options_t& options) {
    const std::string tag = "kv32-" + std::to_string(::getpid()) + "-";
    a_ = tag + "a";
    na_ = tag + "na";
    nb_ = tag + "nb";
    b_ = tag + "b";
    wire_ = tag + "w";
    if (options.relay_host) relay_ = tag + "r";
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    if (std::system("command -v ip >/dev/null && command -v nft >/dev/null") != 0) {
      why_ = "ip or nft is not installed (scripts/deps.sh installs them)";
      return;
    }
    if (options.delay_ms != 0 &&
        std::system("command -v vde_switch >/dev/null && command -v wirefilter >/dev/null && "
                    "command -v bash >/dev/null") != 0) {
      why_ = "vde_switch or wirefilter is not installed (scripts/deps.sh installs them)";
      return;
    }
    char pattern[] = "/tmp/korvane_nat_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      why_ = "no temporary directory";
      return;
    }
    dir_ = pattern;
    if (!build(options)) return;
    ok_ = true;
  }
  ~nat_pair_t() {
    stop_delay_lines();
    for (const std::string& ns : namespaces())
      std::system(("ip netns del " + ns + " >/dev/null 2>&1").c_str());
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  nat_pair_t(const nat_pair_t&) = delete;
  nat_pair_t& operator=(const nat_pair_t&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // Moves the calling thread into client A's or B's namespace.
  bool enter(bool side_a) const { return enter_namespace(side_a ? a_ : b_); }
  // Moves the calling thread onto the relay host.
  bool enter_relay_host() const { return !relay_.empty() && enter_namespace(relay_); }

 private:
  static bool enter_namespace(const std::string& ns) {
    const std::string path = "/run/netns/" + ns;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

  std::vector<std::string> namespaces() const {
    std::vector<std::string> all = {a_, na_, nb_, b_, wire_};
    if (!relay_.empty()) all.push_back(relay_);
    return all;
  }

  bool run(const std::string& step) {
    if (std::system((step + " >/dev/null 2>&1").c_str()) == 0) return true;
    why_ = "network namespace set-up failed at: " + step;
    return false;
  }

  bool build(const options_t& options) {
    std::vector<std::string> steps;
    for (const std::string& ns : namespaces()) {
      steps.push_back("ip netns add " + ns);
      steps.push_back("ip -n " + ns + " link set lo up");
    }
    steps.push_back("ip -n " + wire_ + " link add net0 type bridge");
    steps.push_back("ip -n " + wire_ + " link set net0 up");
    auto router = [&](const std::string& ns, const std::string& inside, const std::string& lan,
                      const std::string& out) {
      const std::string nft = "ip netns exec " + ns + " nft ";
      steps.push_back("ip -n " + ns + " addr add " + lan + ".1/24 dev " + inside);
      steps.push_back("ip -n " + ns + " link set " + inside + " up");
      steps.push_back("ip netns exec " + ns + " sysctl -qw net.ipv4.ip_forward=1");
      steps.push_back(nft + "add table ip nat");
      steps.push_back(nft + "'add chain ip nat post { type nat hook postrouting priority 100 ; }'");
      steps.push_back(nft + "add rule ip nat post oifname " + out + " masquerade");
      if (options.kind == nat_drops) {
        steps.push_back(nft + "add table inet guard");
        steps.push_back(nft + "'add chain inet guard in { type filter hook input priority 0 ; }'");
        steps.push_back(nft + "add rule inet guard in 'tcp flags & (syn | ack) == syn' drop");
      }
    };
    auto client = [&](const std::string& ns, const std::string& dev, const std::string& lan) {
      steps.push_back("ip -n " + ns + " addr add " + lan + ".2/24 dev " + dev);
      steps.push_back("ip -n " + ns + " link set " + dev + " up");
      steps.push_back("ip -n " + ns + " route add default via " + lan + ".1");
    };
    // A host's public link: its end `dev` in `ns`, the other end `up` on the
    // network, directly or through a delay line.
    auto on_network = [&](const std::string& ns, const std::string& dev, const std::string& up,
                          const char* address) {
      const std::string w = "ip -n " + wire_ + " ";
      steps.push_back("ip -n " + ns + " link add " + dev + " type veth peer name " + up +
                      " netns " + wire_);
      steps.push_back("ip -n " + ns + " addr add " + std::string(address) + "/24 dev " + dev);
      steps.push_back("ip -n " + ns + " link set " + dev + " up");
      if (options.delay_ms == 0) {
        steps.push_back(w + "link set " + up + " master net0 up");
        return;
      }
      steps.push_back(w + "link add " + up + "br type bridge");
      steps.push_back(w + "link set " + up + "br up");
      steps.push_back(w + "link set " + up + " master " + up + "br up");
      steps.push_back(w + "tuntap add dev " + up + "ta mode tap");
      steps.push_back(w + "tuntap add dev " + up + "tb mode tap");
      steps.push_back(w + "link set " + up + "ta master " + up + "br up");
      steps.push_back(w + "link set " + up + "tb master net0 up");
      lines_.push_back(up);
    };
    steps.push_back("ip -n " + a_ + " link add a0 type veth peer name la netns " + na_);
    steps.push_back("ip -n " + b_ + " link add b0 type veth peer name lb netns " + nb_);
    on_network(na_, "pa", "na", public_a);
    on_network(nb_, "pb", "nb", public_b);
    if (!relay_.empty()) on_network(relay_, "r0", "rh", relay_address);
    client(a_, "a0", "192.168.61");
    client(b_, "b0", "192.168.62");
    router(na_, "la", "192.168.61", "pa");
    router(nb_, "lb", "192.168.62", "pb");
    for (const std::string& step : steps)
      if (!run(step)) return false;
    for (const std::string& line : lines_)
      if (!start_delay_line(line, options)) return false;
    // A connect to a closed port of the other router is refused within a
    // round trip once every line forwards.
    return lines_.empty() || wait_for_path();
  }

  bool start_delay_line(const std::string& up, const options_t& options) {
    const std::string in_wire = "ip netns exec " + wire_ + " ";
    const std::string sock = dir_ + "/" + up + ".sw";
    if (!run(in_wire + "vde_switch --daemon --hub --tap " + up + "ta --sock " + sock +
             " --pidfile " + dir_ + "/" + up + ".swpid </dev/null >" + dir_ + "/" + up +
             ".swlog 2>&1"))
      return false;
    switch_pids_.push_back(dir_ + "/" + up + ".swpid");
    // The switch makes its socket directory before it serves; bounded.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
      ready = ::access((sock + "/ctl").c_str(), F_OK) == 0;
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) {
      why_ = "vde_switch for " + up + " did not start";
      return false;
    }
    const std::string group_file = dir_ + "/" + up + ".wfpid";
    filter_groups_.push_back(group_file);
    const std::string filter = "wirefilter -v " + sock + ":tap://" + up + "tb -d " +
                               std::to_string(options.delay_ms) + "+" +
                               std::to_string(options.jitter_ms);
    // The session leader's id is the group's: the whole pipeline ends at once.
    return run(in_wire + "setsid -f sh -c 'echo $$ >" + group_file + "; sleep infinity | " +
               filter + "' </dev/null >" + dir_ + "/" + up + ".wflog 2>&1");
  }

  bool wait_for_path() {
    const std::string probe = "ip netns exec " + na_ + " timeout 3 bash -c 'exec 3<>/dev/tcp/" +
                              std::string(public_b) + "/9' 2>&1 | grep -q refused";
    for (int i = 0; i < 10; ++i)
      if (std::system(probe.c_str()) == 0) return true;
    why_ = "no path through the delay lines";
    return false;
  }

  static pid_t read_pid(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return pid > 1 ? static_cast<pid_t>(pid) : 0;
  }

  // Ended or a zombie nobody reaps.
  static bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    if (!(stat >> id >> name >> state)) return true;
    return state == "Z";
  }

  void stop_delay_lines() {
    std::vector<pid_t> ended;
    for (const std::string& file : filter_groups_)
      if (const pid_t group = read_pid(file)) {
        ::kill(-group, SIGTERM);
        ended.push_back(group);
      }
    for (const std::string& file : switch_pids_)
      if (const pid_t pid = read_pid(file)) {
        ::kill(pid, SIGTERM);
        ended.push_back(pid);
      }
    for (std::size_t i = 0; i < ended.size(); ++i) {
      const pid_t pid = ended[i];
      for (int tries = 0; tries < 100 && !gone(pid); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The filters' entries come first and are groups.
      if (!gone(pid)) ::kill(i < filter_groups_.size() ? -pid : pid, SIGKILL);
    }
  }

  std::string a_, na_, nb_, b_, wire_, relay_;
  std::string dir_;
  std::vector<std::string> lines_;
  std::vector<std::string> switch_pids_;
  std::vector<std::string> filter_groups_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace tqnet::test
