#pragma once
// Two clients, each behind a NAT of its own, in network namespaces the test
// makes (root only) and removes: client A (192.168.61.2) behind router NA,
// client B (192.168.62.2) behind router NB, the routers' public sides
// 10.61.0.1 and 10.61.0.2 on one link. Each router masquerades what leaves
// its public side (nftables). An unsolicited SYN to a router is answered
// with a reset (plain Linux), or dropped when the pair is made so.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tqnet::test {

class nat_pair_t {
 public:
  enum kind_t { nat_resets, nat_drops };
  static constexpr const char* public_a = "10.61.0.1";
  static constexpr const char* public_b = "10.61.0.2";

  explicit nat_pair_t(kind_t kind) {
    const std::string tag = "kv32-" + std::to_string(::getpid()) + "-";
    a_ = tag + "a";
    na_ = tag + "na";
    nb_ = tag + "nb";
    b_ = tag + "b";
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    if (std::system("command -v ip >/dev/null && command -v nft >/dev/null") != 0) {
      why_ = "ip or nft is not installed (scripts/deps.sh installs them)";
      return;
    }
    std::vector<std::string> steps;
    for (const std::string* ns : {&a_, &na_, &nb_, &b_}) {
      steps.push_back("ip netns add " + *ns);
      steps.push_back("ip -n " + *ns + " link set lo up");
    }
    auto router = [&](const std::string& ns, const std::string& inside, const std::string& lan,
                      const std::string& out) {
      const std::string nft = "ip netns exec " + ns + " nft ";
      steps.push_back("ip -n " + ns + " addr add " + lan + ".1/24 dev " + inside);
      steps.push_back("ip -n " + ns + " link set " + inside + " up");
      steps.push_back("ip netns exec " + ns + " sysctl -qw net.ipv4.ip_forward=1");
      steps.push_back(nft + "add table ip nat");
      steps.push_back(nft + "'add chain ip nat post { type nat hook postrouting priority 100 ; }'");
      steps.push_back(nft + "add rule ip nat post oifname " + out + " masquerade");
      if (kind == nat_drops) {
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
    steps.push_back("ip -n " + a_ + " link add a0 type veth peer name la netns " + na_);
    steps.push_back("ip -n " + b_ + " link add b0 type veth peer name lb netns " + nb_);
    steps.push_back("ip -n " + na_ + " link add pa type veth peer name pb netns " + nb_);
    steps.push_back("ip -n " + na_ + " addr add " + std::string(public_a) + "/24 dev pa");
    steps.push_back("ip -n " + na_ + " link set pa up");
    steps.push_back("ip -n " + nb_ + " addr add " + std::string(public_b) + "/24 dev pb");
    steps.push_back("ip -n " + nb_ + " link set pb up");
    client(a_, "a0", "192.168.61");
    client(b_, "b0", "192.168.62");
    router(na_, "la", "192.168.61", "pa");
    router(nb_, "lb", "192.168.62", "pb");
    for (const std::string& step : steps) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "network namespace set-up failed at: " + step;
        return;
      }
    }
    ok_ = true;
  }
  ~nat_pair_t() {
    for (const std::string* ns : {&a_, &na_, &nb_, &b_})
      std::system(("ip netns del " + *ns + " >/dev/null 2>&1").c_str());
  }
  nat_pair_t(const nat_pair_t&) = delete;
  nat_pair_t& operator=(const nat_pair_t&) = delete;

  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // Moves the calling thread into client A's or B's namespace.
  bool enter(bool side_a) const {
    const std::string path = "/run/netns/" + (side_a ? a_ : b_);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

 private:
  std::string a_, na_, nb_, b_;
  bool ok_ = false;
  std::string why_;
};

}  // namespace tqnet::test
