#include "net/tun_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "net/net_test_util.h"
#include "platform/tun_interface.h"

namespace tqnet {
namespace {

struct recording_listener_t : tun_listener_t {
  std::vector<std::string> packets;
  int errors = 0;
  int sent = 0;
  void on_packet_received(const base::auto_blob_t& packet) override {
    packets.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.size());
  }
  void on_device_error(std::int32_t) override { ++errors; }
  void on_packet_sent() override { ++sent; }
};

template <class F>
bool wait_for(F done) {
  for (int i = 0; i < 500 && !done(); ++i) fiber::sleep(2);
  return done();
}

std::string header_of(bool ipv6) {
  const std::uint32_t word = platform::tun_family_word(ipv6);
  return std::string{static_cast<char>(word >> 24), static_cast<char>(word >> 16),
                     static_cast<char>(word >> 8), static_cast<char>(word)};
}

// A device started over one end of a packet socket pair; the other end plays
// the kernel.
struct paired_device_t {
  recording_listener_t listener;
  tun_device_t device{&listener};
  int peer = -1;
  paired_device_t() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair), 0);
    device.open_descriptor(pair[0], "test0");
    peer = pair[1];
  }
  ~paired_device_t() { ::close(peer); }
};

TEST(tun_device, packets_both_ways_over_an_injected_descriptor) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    paired_device_t paired;
    tun_device_t& device = paired.device;
    recording_listener_t& listener = paired.listener;
    const int peer = paired.peer;
    EXPECT_FALSE(device.send(base::auto_blob_t("x", 1)));  // not started
    ASSERT_TRUE(device.start());

    const std::string incoming = header_of(false) + "\x45packet";
    ASSERT_EQ(::send(peer, incoming.data(), incoming.size(), 0),
              static_cast<ssize_t>(incoming.size()));
    ASSERT_TRUE(wait_for([&] { return !listener.packets.empty(); }));
    EXPECT_EQ(listener.packets[0], "\x45packet");

    // Paused reading stays paused across a write.
    device.pause_reading();
    EXPECT_FALSE(device.event_mask() & 1);
    ASSERT_TRUE(device.send(base::auto_blob_t("\x45out", 4)));
    EXPECT_TRUE(device.event_mask() & 2);
    ASSERT_TRUE(wait_for([&] { return listener.sent == 1; }));
    char buffer[64];
    const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), header_of(false) + "\x45out");
    ASSERT_TRUE(wait_for([&] { return !(device.event_mask() & 2); }));
    EXPECT_FALSE(device.event_mask() & 1);
    device.resume_reading();
    EXPECT_TRUE(device.event_mask() & 1);

    device.clear_queue();
    EXPECT_FALSE(device.send(base::auto_blob_t("x", 1)));
    device.close();
  });
}

TEST(tun_device, queue_is_bounded_and_families_must_match) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    paired_device_t paired;
    tun_device_t& device = paired.device;
    ASSERT_TRUE(device.start());
    // No scheduler round runs in between: the queue fills up.
    std::uint32_t accepted = 0;
    for (int i = 0; i < 600; ++i) accepted += device.send(base::auto_blob_t("p", 1)) ? 1 : 0;
    EXPECT_EQ(accepted, tun_device_t::max_queued);
    base::ip_address_t v4, v6;
    v4.parse("10.0.0.1");
    v6.parse("fd00::1");
    EXPECT_FALSE(device.configure(v4, v4, v6));
  });
}

TEST(tun_device, a_full_device_keeps_packets_and_a_failed_write_drops_them) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    paired_device_t paired;
    tun_device_t& device = paired.device;
    recording_listener_t& listener = paired.listener;
    ASSERT_TRUE(device.start());
    const std::uint32_t count = tun_device_t::max_queued;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::string body(1000, 'x');
      std::memcpy(body.data(), &i, sizeof i);
      ASSERT_TRUE(
          device.send(base::auto_blob_t(body.data(), static_cast<std::uint32_t>(body.size()))));
    }
    // Nobody reads the other end: writes meet EAGAIN and the rest waits.
    int last = -1;
    for (int i = 0; i < 50 && listener.sent != last; ++i) {
      last = listener.sent;
      fiber::sleep(10);
    }
    ASSERT_LT(listener.sent, static_cast<int>(count));
    EXPECT_TRUE(device.event_mask() & 2);
    std::uint32_t next = 0;
    char buffer[2048];
    for (int round = 0; round < 2000 && next < count; ++round) {
      const ssize_t got = ::recv(paired.peer, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got < 0) {
        fiber::sleep(1);
        continue;
      }
      ASSERT_EQ(got, 1004);
      std::uint32_t seq = 0;
      std::memcpy(&seq, buffer + 4, sizeof seq);
      ASSERT_EQ(seq, next);
      ++next;
    }
    EXPECT_EQ(next, count);
    EXPECT_EQ(listener.sent, static_cast<int>(count));

    // Any other failure drops the packet instead of retrying it for ever.
    void (*previous)(int) = ::signal(SIGPIPE, SIG_IGN);
    ::shutdown(paired.peer, SHUT_RD);
    ASSERT_TRUE(device.send(base::auto_blob_t("\x45lost", 5)));
    ASSERT_TRUE(device.send(base::auto_blob_t("\x45gone", 5)));
    EXPECT_TRUE(wait_for([&] { return !(device.event_mask() & 2); }));
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(listener.sent, static_cast<int>(count));
    device.close();
  });
}

// A real TUN interface in a network namespace of a child process: a
// datagram routed to the peer address arrives as an IPv4 packet.
TEST(tun_device, real_device_in_a_private_namespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0 || ::access("/sbin/ip", X_OK) != 0)
    GTEST_SKIP() << "no TUN device or ip tool";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(77);
    int code = 1;
    {
      fiber::scheduler_t scheduler;
      fiber::spawn(&scheduler, [&] {
        recording_listener_t listener;
        tun_device_t device(&listener);
        base::ip_address_t local, peer, mask;
        local.parse("10.99.0.1");
        peer.parse("10.99.0.2");
        mask.parse("255.255.255.255");
        if (!device.open() || !device.configure(local, peer, mask) || !device.set_up() ||
            !device.start()) {
          code = 2;
          return;
        }
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        ::inet_pton(AF_INET, "10.99.0.2", &to.sin_addr);
        ::sendto(udp, "hi", 2, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(udp);
        for (int i = 0; i < 1000 && code != 0; ++i) {
          fiber::sleep(2);
          for (const std::string& p : listener.packets)
            if (!p.empty() && static_cast<std::uint8_t>(p[0]) == 0x45 && p.size() >= 30) code = 0;
        }
        device.clear_queue();
        device.close();
      });
      scheduler.run();
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "network namespaces unavailable";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tqnet
