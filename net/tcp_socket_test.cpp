/*
 * Drives the socket over real loopback connections, with the socket calls made inside run_on_fiber
 * because they belong to an owner fiber. Most tests build a pair_t, which listens, connects and
 * accepts in one fiber, and then check results, flags, the event mask and the options the kernel
 * reports. Other tests use plain system sockets to set up what the class can't produce itself,
 * such as a full accept queue or a port that refuses.
 */
#include "net/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"
#include "net/net_test_util.h"
#include "net/resolver.h"

namespace tqnet {
namespace {

using test::receive_matching;
using test::run_on_fiber;

const result_t success = result_t::from_result_code(result_success);

base::ip_address_t ip(const char* text) {
  base::ip_address_t a;
  EXPECT_TRUE(a.parse(text));
  return a;
}

template <class T>
bool is_event(tcp_socket_t& socket, const fiber::msg_ref_t& msg) {
  // True only for a message of type T that came from this very socket, which matters because the
  // fiber owns several at once.
  return stream_event<T>(&socket, msg) != nullptr;
}

// A listening socket on a loopback address, with its port.
std::uint16_t listen_on(tcp_socket_t& listener, const char* address) {
  // Port 0 lets the kernel pick a free one, so tests running side by side don't collide;
  // local_address then tells which.
  EXPECT_EQ(listener.listen_address(ip(address), 0), success);
  base::ip_address_t local;
  std::uint16_t port = 0;
  EXPECT_TRUE(listener.local_address(local, port));
  return port;
}

// A connected pair on loopback, both owned by the current fiber.
struct pair_t {
  tcp_socket_ref_t listener{new tcp_socket_t};
  tcp_socket_ref_t client{new tcp_socket_t};
  tcp_socket_ref_t server{new tcp_socket_t};
  std::uint16_t port = 0;

  explicit pair_t(const char* address = "127.0.0.1") {
    port = listen_on(*listener, address);
    // One fiber can play both ends: the kernel finishes the handshake for a listening socket on
    // its own, so the connect succeeds before anyone calls accept.
    EXPECT_EQ(client->connect_address(ip(address), port, base::deadline_t::starting_now(5000)),
              success);
    // The listener's message must be there before accept is tried, as accept doesn't wait.
    EXPECT_TRUE(receive_matching([&](const fiber::msg_ref_t& m) {
      return is_event<tcp_socket_t::accept_msg_t>(*listener, m);
    }));
    EXPECT_EQ(server->accept(*listener), success);
  }
};

TEST(tcp_socket, connect_accept_and_exchange) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    EXPECT_EQ(p.client->state(), tcp_socket_t::state_connected);
    // 1 | 4 = 5: the write bit that the connect needed is gone.
    EXPECT_EQ(p.client->event_mask(), tcp_socket_t::event_read | tcp_socket_t::event_error);
    EXPECT_EQ(p.client->socket(), p.client.get());
    EXPECT_EQ(p.client->write_all("hello", 5, 2000), success);
    char got[5];
    EXPECT_EQ(p.server->read_all(got, 5, 2000), success);
    EXPECT_EQ(std::string(got, 5), "hello");
    EXPECT_EQ(p.client->bytes_sent(), 5u);
    EXPECT_EQ(p.server->bytes_received(), 5u);

    base::ip_address_t peer;
    std::uint16_t peer_port = 0;
    EXPECT_TRUE(p.client->remote_address(peer, peer_port));
    EXPECT_EQ(peer_port, p.port);

    // Zero-byte operations make no call; a writable socket answers at once.
    std::uint32_t n = 1;
    // n starts at 1 to show that write resets the count even when it sends nothing.
    EXPECT_EQ(p.client->write("x", 0, n), success);
    EXPECT_EQ(n, 0u);
    // The earlier write was taken whole, so writable_ is still set and the message is posted from
    // here, without any socket event.
    p.client->want_writable();
    EXPECT_TRUE(receive_matching(
        [&](const fiber::msg_ref_t& m) {
          return is_event<tcp_socket_t::writable_msg_t>(*p.client, m);
        },
        100));

    // Nothing waiting: EAGAIN, the listener stays armed.
    tcp_socket_ref_t extra(new tcp_socket_t);
    // The one connection was taken by pair_t. accept sets the read bit before it calls accept4,
    // which is why the mask holds it even after this failure.
    EXPECT_EQ(extra->accept(*p.listener), result_t::from_errno(EAGAIN));
    EXPECT_TRUE(p.listener->event_mask() & tcp_socket_t::event_read);
  });
}

class tcp_socket_log_test : public base::test::log_fixture {};

TEST_F(tcp_socket_log_test, an_accepted_ipv6_connection_sets_its_options_without_errors) {
  run_on_fiber([](fiber::scheduler_t&) {
    tcp_socket_ref_t probe(new tcp_socket_t);
    // The skip returns from the lambda only; the log check at the end still runs and finds nothing
    // to complain about.
    if (!result_is_success(probe->listen_address(ip("::1"), 0))) GTEST_SKIP() << "no IPv6 loopback";
    probe.reset();
    pair_t p("::1");
    EXPECT_EQ(p.server->write_all("v6", 2, 2000), success);
    char got[2];
    EXPECT_EQ(p.client->read_all(got, 2, 2000), success);
  });
  // The accepted socket comes already bound, where the kernel refuses IPV6_V6ONLY. The refusal
  // would only be logged, not returned, so the log is the place to look.
  EXPECT_EQ(contents().find("IPV6_V6ONLY failed"), std::string::npos) << contents();
}

TEST(tcp_socket, refused_and_invalid_addresses) {
  run_on_fiber([](fiber::scheduler_t&) {
    // A port that was just free.
    std::uint16_t port;
    {
      tcp_socket_ref_t probe(new tcp_socket_t);
      // The listener goes away at the closing brace, which leaves a port where nobody answers.
      port = listen_on(*probe, "127.0.0.1");
    }
    tcp_socket_ref_t s(new tcp_socket_t);
    EXPECT_EQ(s->connect_address(ip("127.0.0.1"), port, base::deadline_t::starting_now(2000)),
              result_t::from_errno(ECONNREFUSED));
    // A failed connect closes its descriptor, so the same object can be used for the next attempt.
    EXPECT_EQ(s->descriptor(), -1);
    // An unset address is turned down before a socket is opened, so the empty deadline plays no
    // part.
    EXPECT_EQ(s->connect_address(base::ip_address_t(), port, base::deadline_t()),
              result_t::from_result_code(result_invalid_address));
    std::uint32_t n = 0;
    EXPECT_EQ(s->write("x", 1, n), result_t::from_result_code(result_closed));
    s->close();
    // The first connect stored its target, but close() cleared it, so reconnect has nowhere to go.
    EXPECT_EQ(s->reconnect(base::deadline_t()), result_t::from_result_code(result_invalid_state));
    // Only family codes 1 and 2 are known.
    EXPECT_EQ(s->listen(3, 0), result_t::from_result_code(result_not_supported));
  });
}

TEST(tcp_socket, a_silent_address_ends_at_the_deadline) {
  // A listener whose accept queue is full drops further SYNs.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // With a backlog of 0, Linux still queues one finished connection. Nobody accepts it, so the
  // first filler takes the place and the second is there to spare.
  ASSERT_EQ(::listen(silent, 0), 0);
  socklen_t size = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &size);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, because a filler that finds the queue full would otherwise hang the test in
    // connect.
    const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(f, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(f);
  }
  // Gives the fillers' handshakes time to finish before the socket under test tries.
  usleep(50000);
  const std::uint16_t port = ntohs(address.sin_port);
  run_on_fiber([port](fiber::scheduler_t&) {
    tcp_socket_ref_t s(new tcp_socket_t);
    const std::uint64_t start = base::deadline_t::starting_now(0).start_ms;
    EXPECT_EQ(s->connect_address(ip("127.0.0.1"), port, base::deadline_t::starting_now(300)),
              result_t::from_result_code(result_timeout));
    const std::uint32_t took =
        base::deadline_t::starting_now(0).start_ms - static_cast<std::uint32_t>(start);
    // The deadline is 300 ms: 50 ms of slack below for clock granularity, and a wide margin above
    // for a busy machine. A refusal at once would fail the lower bound.
    EXPECT_GE(took, 250u);
    EXPECT_LT(took, 2000u);
    EXPECT_EQ(s->descriptor(), -1);
  });
  for (int f : fillers) ::close(f);
  ::close(silent);
}

// Stands in for the lookup and ignores the name, so connect gets both an IPv4 and an IPv6 address
// to try.
result_t both_loopbacks(const base::string_t&, base::ip_address_t& v4, base::ip_address_t& v6) {
  v4.parse("127.0.0.1");
  v6.parse("::1");
  return result_t::from_result_code(result_success);
}

// Binds 127.0.0.1 at `port` without listening: a connection there is
// refused, and no server of a test running beside this one can take the
// port meanwhile. -1 if the port is taken.
int hold_ipv4_port(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

TEST(tcp_socket, connect_by_name_falls_back_to_ipv6) {
  resolver_settings_t settings;
  settings.lookup = both_loopbacks;
  // These settings are shared by the whole process, so they have to be put back at the end.
  set_resolver_settings(settings);
  run_on_fiber([](fiber::scheduler_t&) {
    tcp_socket_ref_t listener;
    std::uint16_t port = 0;
    // Closed however the test ends.
    struct held_t {
      int fd = -1;
      ~held_t() {
        if (fd >= 0) ::close(fd);
      }
    } held;
    // The kernel picks a port that is free on ::1, but the same number may be taken on 127.0.0.1.
    // Each retry drops the old listener and takes a new port, up to 20 times.
    for (int attempt = 0; attempt < 20 && held.fd < 0; ++attempt) {
      listener = tcp_socket_ref_t(new tcp_socket_t);
      if (!result_is_success(listener->listen_address(ip("::1"), 0))) {
        GTEST_SKIP() << "no IPv6 loopback";
      }
      base::ip_address_t local;
      ASSERT_TRUE(listener->local_address(local, port));
      held.fd = hold_ipv4_port(port);
    }
    ASSERT_GE(held.fd, 0) << "no port free on both loopbacks";
    tcp_socket_ref_t s(new tcp_socket_t);
    // 127.0.0.1 at that port refuses: then IPv6.
    EXPECT_EQ(s->connect("dual.test", port, base::deadline_t::starting_now(3000)), success);
    base::ip_address_t peer;
    std::uint16_t peer_port = 0;
    ASSERT_TRUE(s->remote_address(peer, peer_port));
    // Only the second attempt can have made this connection, as the IPv4 side refuses.
    EXPECT_TRUE(peer.is_v6());
    EXPECT_EQ(peer_port, port);
  });
  // Assertions and skips inside the lambda leave only the lambda, so this line is reached in those
  // cases too.
  set_resolver_settings(default_resolver_settings());
}

TEST(tcp_socket, partial_send_clears_writable_and_arms_the_write_event) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    // A small fixed buffer, so the kernel can't grow it until the 8 MiB block below fits.
    p.client->set_send_buffer_size(4096);
    std::vector<char> big(8 << 20, 'z');
    std::uint32_t written = 0;
    EXPECT_EQ(p.client->write(big.data(), static_cast<std::uint32_t>(big.size()), written),
              success);
    ASSERT_LT(written, big.size());
    EXPECT_FALSE(p.client->is_writable());
    EXPECT_TRUE(p.client->event_mask() & tcp_socket_t::event_write);
    auto writable = [&](const fiber::msg_ref_t& m) {
      return is_event<tcp_socket_t::writable_msg_t>(*p.client, m);
    };
    // Fill both ends until a write is refused outright.
    std::uint64_t total = written;
    // A short write may be followed by a successful one as data moves on to the peer, so this
    // repeats until nothing is taken. The sleep gives loopback time to move it; 1000 rounds bound
    // the loop.
    for (int i = 0; i < 1000 && written > 0; ++i) {
      ASSERT_EQ(p.client->write(big.data(), static_cast<std::uint32_t>(big.size()), written),
                success);
      total += written;
      if (written > 0) fiber::sleep(1);
    }
    ASSERT_EQ(written, 0u);
    written = static_cast<std::uint32_t>(total);
    // writable_ is false after the refused write, so this only records the request; the message
    // has to come from a real write event.
    p.client->want_writable();
    // Draining the peer frees room: one writable event, and the write bit goes.
    std::vector<char> sink(1 << 20);
    bool woken = false;
    // Each round waits briefly for the message and then drains up to 1 MiB from the peer. A read
    // that finds nothing still returns success with got at 0, so the assertion holds in any round.
    for (int round = 0; round < 1000 && !woken; ++round) {
      woken = static_cast<bool>(receive_matching(writable, 5));
      std::uint32_t got = 0;
      ASSERT_EQ(p.server->read(sink.data(), static_cast<std::uint32_t>(sink.size()), got), success);
    }
    ASSERT_TRUE(woken);
    EXPECT_TRUE(p.client->is_writable());
    // on_events takes the write bit out before it posts the message.
    EXPECT_FALSE(p.client->event_mask() & tcp_socket_t::event_write);
    EXPECT_EQ(p.client->write(big.data(), 1, written), success);
    EXPECT_EQ(written, 1u);

    // A writer waiting for room is woken when the buffer size changes.
    EXPECT_EQ(p.client->write(big.data(), static_cast<std::uint32_t>(big.size()), written),
              success);
    p.client->want_writable();
    // apply_send_buffer posts the message itself, so the writer needs no room freed by the peer to
    // wake up.
    p.client->set_send_buffer_size(8192);
    EXPECT_TRUE(receive_matching(writable, 100));
  });
}

TEST(tcp_socket, a_peer_close_reads_as_result_closed) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    EXPECT_EQ(p.client->write_all("ab", 2, 1000), success);
    p.client->close();
    char got[4];
    // Bytes sent before the close still arrive; only the read after them meets the end of the
    // stream.
    EXPECT_EQ(p.server->read_all(got, 2, 1000), success);
    EXPECT_EQ(p.server->read_all(got, 1, 1000), result_t::from_result_code(result_closed));
    // No close event is ever posted by the socket.
    EXPECT_FALSE(receive_matching(
        [&](const fiber::msg_ref_t& m) {
          return is_event<tcp_socket_t::close_msg_t>(*p.server, m);
        },
        50));
  });
}

// Asks the kernel and not the object, so a setting that was stored but never applied shows up. The
// -1 stays visible if the call fails.
int option(tcp_socket_t& s, int level, int name) {
  int value = -1;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(s.descriptor(), level, name, &value, &size), 0);
  return value;
}

TEST(tcp_socket, keep_alive_times_and_defaults) {
  EXPECT_EQ(tcp_socket_t::keepalive_seconds(0), 1);
  // 1999 / 1000 is 1 and stays 1; 2000 is the first value that gives 2.
  EXPECT_EQ(tcp_socket_t::keepalive_seconds(1999), 1);
  EXPECT_EQ(tcp_socket_t::keepalive_seconds(2000), 2);
  EXPECT_EQ(tcp_socket_t::keepalive_seconds(10500), 10);
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_KEEPIDLE), 10);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_KEEPINTVL), 2);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_KEEPCNT), 10);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_NODELAY), 1);
    // 1500 ms rounds down to 1 and 0 ms is lifted to 1, so both options read 1. The connection is
    // open, so the change takes effect at once.
    p.client->set_keepalive(true, 1500, 0);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_KEEPIDLE), 1);
    EXPECT_EQ(option(*p.client, IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_EQ(option(*p.server, SOL_SOCKET, SO_KEEPALIVE), 1);
    // Listening turns keep-alive off for the listener alone; the accepted socket applies its own
    // default, which is on.
    EXPECT_EQ(option(*p.listener, SOL_SOCKET, SO_KEEPALIVE), 0);
  });
}

TEST(tcp_socket, reconnect_goes_to_the_same_address) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    // The listener is still open and its queue has room, so the second connection completes though
    // nobody accepts it.
    EXPECT_EQ(p.client->reconnect(base::deadline_t::starting_now(2000)), success);
    base::ip_address_t peer;
    std::uint16_t port = 0;
    ASSERT_TRUE(p.client->remote_address(peer, port));
    EXPECT_EQ(port, p.port);
  });
}

// The send buffer is the kernel's own until someone asks: a connected
// socket reports what a plain socket on the same path reports.
TEST(tcp_socket, send_buffer_is_left_to_the_kernel_until_asked) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    // A plain socket over the same loopback path gives the reference value, so the test doesn't
    // depend on the machine's settings.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(p.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    int plain = 0;
    socklen_t size = sizeof plain;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &plain, &size), 0);
    ::close(fd);
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_SNDBUF), plain);
    EXPECT_EQ(option(*p.server, SOL_SOCKET, SO_SNDBUF), plain);
    p.client->set_send_buffer_size(8192);
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_SNDBUF), 2 * 8192);  // the kernel doubles it
  });
}

// A flow-control hint never shrinks the kernel's buffer, only raises it.
TEST(tcp_socket, a_raised_send_buffer_never_shrinks) {
  run_on_fiber([](fiber::scheduler_t&) {
    pair_t p;
    const int kernel = option(*p.client, SOL_SOCKET, SO_SNDBUF);
    ASSERT_GT(kernel, 8192);
    // A hint of 8192 would be reported as 16384, which the kernel's own buffer already covers, so
    // nothing is set.
    p.client->raise_send_buffer_size(8192);
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_SNDBUF), kernel);
    // Half the reported size plus 4096 is just above what the kernel has. From 100000 it makes
    // 54096, reported as 108192.
    const auto more = static_cast<std::uint32_t>(kernel) / 2 + 4096;  // under wmem_max
    p.client->raise_send_buffer_size(more);
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_SNDBUF), static_cast<int>(2 * more));
    // A lower hint after a higher one is ignored as well: 16384 is below the size now reported.
    p.client->raise_send_buffer_size(8192);
    EXPECT_EQ(option(*p.client, SOL_SOCKET, SO_SNDBUF), static_cast<int>(2 * more));
  });
}

// A listener closed while its accepted connection sits in TIME_WAIT (this
// end closed first) gets the same port again at once.
TEST(tcp_socket, a_restarted_listener_gets_its_port_back_during_time_wait) {
  run_on_fiber([](fiber::scheduler_t&) {
    std::uint16_t port = 0;
    {
      pair_t p;
      port = p.port;
      EXPECT_EQ(option(*p.listener, SOL_SOCKET, SO_REUSEADDR), 1);
      // Shows that SO_REUSEADDR alone gets the port back, without sharing it through SO_REUSEPORT.
      EXPECT_EQ(option(*p.listener, SOL_SOCKET, SO_REUSEPORT), 0);
      // The end that closes first is the one left in TIME_WAIT, and this end holds the listener's
      // port.
      p.server->close();
      char byte;
      // Waits until the server's close has arrived before the client closes, which fixes the order
      // of the two.
      EXPECT_EQ(p.client->read_all(&byte, 1, 2000), result_t::from_result_code(result_closed));
      p.client->close();
      p.listener->close();
    }
    tcp_socket_ref_t again(new tcp_socket_t);
    // Binding the port named here, not 0, is the point: without SO_REUSEADDR the waiting
    // connection would make it fail with EADDRINUSE.
    EXPECT_EQ(again->listen_address(ip("127.0.0.1"), port), success);
  });
}

}  // namespace
}  // namespace tqnet
