#include "service/wol/wol_sender.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fiber/test_helpers.h"

namespace app {
namespace {

base::ip_address_t ip(const char* text) {
  base::ip_address_t address;
  EXPECT_TRUE(address.parse(text)) << text;
  return address;
}

TEST(wol_sender, magic_packet_bytes) {
  const std::uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
  const magic_packet_t packet = wol_magic_packet(base::mac_address_t(raw));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF);
  for (int copy = 0; copy < 16; ++copy)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(packet[6 + 6 * copy + i], raw[i]) << copy;
  EXPECT_EQ(packet[101], 6);
}

TEST(wol_sender, targets_are_each_address_broadcast_or_all_nodes) {
  const struct {
    const char* address;
    const char* mask;
    const char* target;
  } rows[] = {
      {"10.0.0.7", "255.0.0.0", "10.255.255.255"},
      {"192.168.1.20", "255.255.255.0", "192.168.1.255"},
      {"192.168.1.20", "255.255.255.255", "192.168.1.20"},
      {"fe80::1", "ffff:ffff:ffff:ffff::", "ff02:0:0:0:0:0:0:1"},
      {"fd00::7", "ffff:ffff:ffff:ffff::", "ff02:0:0:0:0:0:0:1"},
  };
  base::network_interface_list_t list;
  std::uint32_t index = 0;
  for (const auto& row : rows) {
    base::network_interface_t entry;
    entry.address = ip(row.address);
    entry.netmask = ip(row.mask);
    entry.index = ++index;
    list.append(entry);
  }
  const auto targets = wol_targets(list);
  ASSERT_EQ(targets.size(), std::size(rows));
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_STREQ(targets[i].address.to_string().c_str(), rows[i].target) << rows[i].address;
    // All nodes is one group on every link: only the interface says which.
    EXPECT_EQ(targets[i].interface_index, targets[i].address.is_v6() ? i + 1 : 0u)
        << rows[i].address;
  }

  // A v4 address with a v6 netmask (and the reverse) is no network: no
  // datagram to the zero address.
  base::network_interface_list_t mixed;
  for (const auto& pair : {std::pair{"10.0.0.7", "ffff::"}, std::pair{"fd00::7", "255.0.0.0"},
                           std::pair{"192.168.1.20", "255.255.255.0"}}) {
    base::network_interface_t entry;
    entry.address = ip(pair.first);
    entry.netmask = ip(pair.second);
    mixed.append(entry);
  }
  const auto kept = wol_targets(mixed);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_STREQ(kept[0].address.to_string().c_str(), "192.168.1.255");
}

// A namespace of the test's own with one veth pair: 10.0.0.7/8 and fd00::7
// on one end. Broadcasts and multicasts a host sends come back to its own
// sockets, so a receiver on port 9 in the namespace sees every datagram.
class wake_namespace_t {
 public:
  wake_namespace_t() : name_("kvwol-" + std::to_string(::getpid())) {
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    const std::string in = "ip -n " + name_ + " ";
    for (const std::string& step :
         {"ip netns add " + name_,
          // No duplicate detection: link-local sources are usable at once.
          "ip netns exec " + name_ + " sysctl -qw net.ipv6.conf.all.accept_dad=0",
          "ip netns exec " + name_ + " sysctl -qw net.ipv6.conf.default.accept_dad=0",
          in + "link set lo up", in + "link add w0 type veth peer name w1",
          in + "addr add 10.0.0.7/8 dev w0", in + "-6 addr add fd00::7/64 dev w0 nodad",
          in + "link set w0 up", in + "link set w1 up"}) {
      if (std::system((step + " >/dev/null 2>&1").c_str()) != 0) {
        why_ = "set-up failed at: " + step;
        return;
      }
    }
    ok_ = true;
  }
  ~wake_namespace_t() { std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str()); }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The calling thread moves into the namespace.
  bool enter() const {
    const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

 private:
  std::string name_;
  bool ok_ = false;
  std::string why_;
};

// Namespaces of the test's own, each set up by its steps ("ip -n <name> "
// is put before a step that starts with a space); removed in reverse order.
class namespaces_t {
 public:
  namespaces_t(std::vector<std::string> names, const std::vector<std::string>& steps)
      : names_(std::move(names)) {
    if (::geteuid() != 0) {
      why_ = "network namespaces need root";
      return;
    }
    for (std::string& name : names_) name += "-" + std::to_string(::getpid());
    for (std::size_t i = 0; i < names_.size(); ++i) {
      for (const std::string& step :
           {"ip netns add " + names_[i],
            "ip netns exec " + names_[i] + " sysctl -qw net.ipv6.conf.all.accept_dad=0",
            "ip netns exec " + names_[i] + " sysctl -qw net.ipv6.conf.default.accept_dad=0",
            "ip -n " + names_[i] + " link set lo up"}) {
        if (!run(step)) return;
      }
    }
    for (std::string step : steps) {
      // "%N" names namespace N.
      for (std::size_t i = 0; i < names_.size(); ++i) {
        const std::string mark = "%" + std::to_string(i);
        for (std::size_t at; (at = step.find(mark)) != std::string::npos;)
          step.replace(at, mark.size(), names_[i]);
      }
      if (!run(step)) return;
    }
    ok_ = true;
  }
  ~namespaces_t() {
    for (auto name = names_.rbegin(); name != names_.rend(); ++name)
      std::system(("ip netns del " + *name + " >/dev/null 2>&1").c_str());
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // The calling thread moves into namespace `i`.
  bool enter(std::size_t i) const {
    const int fd = ::open(("/run/netns/" + names_[i]).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
  }

 private:
  bool run(const std::string& step) {
    if (std::system((step + " >/dev/null 2>&1").c_str()) == 0) return true;
    why_ = "set-up failed at: " + step;
    return false;
  }
  std::vector<std::string> names_;
  bool ok_ = false;
  std::string why_;
};

int receiver(int family) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  if (family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(wol_port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return -1;
  } else {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(wol_port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return -1;
  }
  return fd;
}

// What arrived within the wait, with the destination it was sent to.
std::string receive(int fd, std::string& destination) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 2000) <= 0) return std::string();
  char buffer[256];
  char control[256];
  iovec io{buffer, sizeof buffer};
  msghdr header{};
  header.msg_iov = &io;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(fd, &header, 0);
  if (n < 0) return std::string();
  for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
    char text[INET6_ADDRSTRLEN] = {};
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
      ::inet_ntop(AF_INET, &reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr, text,
                  sizeof text);
    if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
      ::inet_ntop(AF_INET6, &reinterpret_cast<in6_pktinfo*>(CMSG_DATA(c))->ipi6_addr, text,
                  sizeof text);
    if (*text) destination = text;
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

TEST(wol_sender, a_wake_reaches_the_broadcast_address_and_all_nodes_on_port_9) {
  wake_namespace_t ns;
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  std::thread([&] {
    ASSERT_TRUE(ns.enter());
    const int v4 = receiver(AF_INET);
    const int v6 = receiver(AF_INET6);
    ASSERT_GE(v4, 0);
    ASSERT_GE(v6, 0);
    const int on = 1;
    ::setsockopt(v4, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    ::setsockopt(v6, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on);
    const std::uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
    fiber::test::run_on_fiber(
        [&](fiber::scheduler_t&) { wol_wake_device(base::mac_address_t(raw)); });
    const magic_packet_t want = wol_magic_packet(base::mac_address_t(raw));
    const std::string bytes(want.begin(), want.end());
    std::string to4, to6;
    EXPECT_EQ(receive(v4, to4), bytes);
    EXPECT_EQ(to4, "10.255.255.255");
    EXPECT_EQ(receive(v6, to6), bytes);
    EXPECT_EQ(to6, "ff02::1");
    ::close(v4);
    ::close(v6);
  }).join();
}

// ff02::1 is the same group on every link: each IPv6 link of the machine
// gets its own datagram, where without the interface all of them took the
// one link the routing table names first.
TEST(wol_sender, the_all_nodes_datagram_leaves_by_every_ipv6_link) {
  // Namespace 0 wakes; 1 and 2 each sit at the far end of one of its links.
  const namespaces_t ns(
      {"kvwol-home", "kvwol-x", "kvwol-y"},
      {"ip -n %0 link add x0 type veth peer name x1 netns %1",
       "ip -n %0 link add y0 type veth peer name y1 netns %2", "ip -n %0 link set x0 up",
       "ip -n %0 link set y0 up", "ip -n %1 link set x1 up", "ip -n %2 link set y1 up"});
  if (!ns.ok()) GTEST_SKIP() << ns.why();
  int receivers[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    std::thread([&, i] {
      ASSERT_TRUE(ns.enter(static_cast<std::size_t>(i + 1)));
      receivers[i] = receiver(AF_INET6);
    }).join();
    ASSERT_GE(receivers[i], 0) << i;
  }
  // The links take a moment to carry IPv6 after they come up: wakes are
  // repeated until both far ends heard one (each wake sends over every link
  // it lists), which without the interface the first link's end alone does.
  const std::uint8_t raw[6] = {1, 2, 3, 4, 5, 6};
  const magic_packet_t want = wol_magic_packet(base::mac_address_t(raw));
  const std::string bytes(want.begin(), want.end());
  bool heard[2] = {false, false};
  for (int round = 0; round < 40 && !(heard[0] && heard[1]); ++round) {
    std::thread([&] {
      ASSERT_TRUE(ns.enter(0));
      fiber::test::run_on_fiber(
          [&](fiber::scheduler_t&) { wol_wake_device(base::mac_address_t(raw)); });
    }).join();
    for (int i = 0; i < 2; ++i) {
      pollfd p{receivers[i], POLLIN, 0};
      while (::poll(&p, 1, 100) == 1) {
        char buffer[256];
        const ssize_t n = ::recv(receivers[i], buffer, sizeof buffer, 0);
        if (n <= 0) break;
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), bytes);
        heard[i] = true;
      }
    }
  }
  EXPECT_TRUE(heard[0]) << "nothing came by the first link";
  EXPECT_TRUE(heard[1]) << "nothing came by the second link";
  for (const int fd : receivers) ::close(fd);
}

}  // namespace
}  // namespace app
