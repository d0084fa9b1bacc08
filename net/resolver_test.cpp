#include "net/resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "net/dns_test_util.h"
#include "net/net_test_util.h"

namespace tqnet {
namespace {

using test::bytes_t;
using test::dns_answer;
using test::run_on_fiber;

base::ip_address_t ip(const char* text) {
  base::ip_address_t a;
  EXPECT_TRUE(a.parse(text));
  return a;
}

// A DNS server on a loopback port, on a thread of its own: answers each
// query by its mode and counts the queries.
class responder_t {
 public:
  enum mode_t {
    answer_a_only,
    fail_rcode,
    answer_from_elsewhere,
    // A datagram with another id first, then the answer.
    wrong_id_first,
    // TC set and no records; no TCP service.
    truncated,
    // TC set and no records over UDP; the answer over TCP on the same port.
    truncated_then_tcp,
    // As above, but the TCP answer carries another id.
    truncated_then_tcp_wrong_id,
    // A whole A record, then one whose data is too short for an address;
    // the AAAA query gets a whole record.
    malformed_after_record,
  };

  // On ::1 instead of 127.0.0.1 with `ipv6`.
  explicit responder_t(mode_t mode, bool ipv6 = false) : mode_(mode), ipv6_(ipv6) {
    const bool with_tcp = mode == truncated_then_tcp || mode == truncated_then_tcp_wrong_id;
    // The UDP port is the kernel's pick; another test may hold that port
    // for TCP, so a taken one is given back and another tried.
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (open_sockets(with_tcp)) break;
      close_sockets();
    }
    EXPECT_GE(fd_, 0);
    EXPECT_TRUE(!with_tcp || tcp_fd_ >= 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~responder_t() {
    stop_ = true;
    thread_.join();
    close_sockets();
  }
  std::uint16_t port() const { return port_; }
  int queries() const { return queries_; }
  int tcp_queries() const { return tcp_queries_; }
  // An IPv6 responder's IPv4 address is the broadcast address, which a
  // socket without SO_BROADCAST cannot send to: the query moves on to IPv6.
  dns_server_t server() const {
    return {ip(ipv6_ ? "255.255.255.255" : "127.0.0.1"), ip("::1"), port_};
  }

 private:
  bool open_sockets(bool with_tcp) {
    const int family = ipv6_ ? AF_INET6 : AF_INET;
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    other_fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t size = 0;
    if (ipv6_) {
      auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
      v6->sin6_family = AF_INET6;
      v6->sin6_addr = in6addr_loopback;
      size = sizeof *v6;
    } else {
      auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
      v4->sin_family = AF_INET;
      v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof *v4;
    }
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0) return false;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                        : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (!with_tcp) return true;
    // The same address and port as the UDP socket.
    tcp_fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return tcp_fd_ >= 0 && ::bind(tcp_fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
           ::listen(tcp_fd_, 4) == 0;
  }
  void close_sockets() {
    for (int* fd : {&fd_, &other_fd_, &tcp_fd_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  // Reads exactly n bytes within about a second.
  static bool read_exact(int fd, std::uint8_t* out, std::size_t n) {
    std::size_t got = 0;
    for (int i = 0; i < 50 && got < n; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return got == n;
  }

  // One query over an accepted TCP connection: the record, TC clear.
  void serve_tcp() {
    const int fd = ::accept4(tcp_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::uint8_t length[2];
    std::uint8_t query[512];
    if (read_exact(fd, length, 2)) {
      const std::size_t n = std::min<std::size_t>(length[0] << 8 | length[1], sizeof query);
      if (n >= 17 && read_exact(fd, query, n)) {
        ++tcp_queries_;
        std::uint16_t id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
        if (mode_ == truncated_then_tcp_wrong_id) id ^= 0x5555;
        const std::uint16_t type = static_cast<std::uint16_t>(query[n - 4] << 8 | query[n - 3]);
        const bytes_t answer =
            type == 1 ? dns_answer(id, name_of(query, n), type, {{1, 1, {10, 9, 8, 7}}})
                      : dns_answer(id, name_of(query, n), type, {});
        bytes_t framed{static_cast<std::uint8_t>(answer.size() >> 8),
                       static_cast<std::uint8_t>(answer.size())};
        framed.insert(framed.end(), answer.begin(), answer.end());
        EXPECT_EQ(::write(fd, framed.data(), framed.size()), static_cast<ssize_t>(framed.size()));
      }
    }
    ::close(fd);
  }

  static std::string name_of(const std::uint8_t* query, std::size_t n) {
    std::string name;
    for (std::size_t i = 12; i + 5 < n && query[i];) {
      if (!name.empty()) name += '.';
      name.append(reinterpret_cast<const char*>(query + i + 1), query[i]);
      i += 1 + query[i];
    }
    return name;
  }

  void serve() {
    while (!stop_) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {tcp_fd_, POLLIN, 0}};
      if (::poll(p, tcp_fd_ >= 0 ? 2 : 1, 20) <= 0) continue;
      if (tcp_fd_ >= 0 && (p[1].revents & POLLIN) != 0) serve_tcp();
      if ((p[0].revents & POLLIN) == 0) continue;
      std::uint8_t query[512];
      sockaddr_storage from{};
      socklen_t size = sizeof from;
      const ssize_t n =
          ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 17) continue;
      ++queries_;
      const std::uint16_t id = static_cast<std::uint16_t>(query[0] << 8 | query[1]);
      const std::uint16_t type = static_cast<std::uint16_t>(query[n - 4] << 8 | query[n - 3]);
      const std::string name = name_of(query, static_cast<std::size_t>(n));
      bytes_t answer;
      if (mode_ == wrong_id_first) {
        const bytes_t forged = dns_answer(id ^ 0x5555, name, type, {{1, 1, {6, 6, 6, 6}}});
        ::sendto(fd_, forged.data(), forged.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
      }
      if (mode_ == fail_rcode)
        answer = dns_answer(id, name, type, {}, 0x8182);
      else if (mode_ == truncated || mode_ == truncated_then_tcp ||
               mode_ == truncated_then_tcp_wrong_id)
        answer = dns_answer(id, name, type, {}, 0x8380);
      else if (mode_ == malformed_after_record)
        answer = type == 1 ? dns_answer(id, name, type, {{1, 1, {10, 9, 8, 7}}, {1, 1, {10, 9}}})
                           : dns_answer(id, name, type, {{28, 1, bytes_t(16, 0x20)}});
      else if (type == 1)
        answer = dns_answer(id, name, type, {{1, 1, {10, 9, 8, 7}}});
      else
        answer = dns_answer(id, name, type, {});
      const int out = mode_ == answer_from_elsewhere ? other_fd_ : fd_;
      ::sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }

  mode_t mode_;
  bool ipv6_;
  int fd_ = -1;
  int other_fd_ = -1;
  int tcp_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> queries_{0};
  std::atomic<int> tcp_queries_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

result_t lookup_finds_both(const base::string_t&, base::ip_address_t& v4, base::ip_address_t& v6) {
  v4.parse("192.0.2.1");
  v6.parse("2001:db8::1");
  return result_t::from_result_code(result_success);
}
result_t lookup_fails(const base::string_t&, base::ip_address_t&, base::ip_address_t&) {
  return result_t::from_resolver_code(2);
}
result_t lookup_slow(const base::string_t&, base::ip_address_t& v4, base::ip_address_t&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  v4.parse("192.0.2.9");
  return result_t::from_result_code(result_success);
}

class resolver_test : public ::testing::Test {
 protected:
  void TearDown() override { set_resolver_settings(default_resolver_settings()); }
  void use(system_lookup_t lookup, std::vector<dns_server_t> servers,
           std::uint32_t timeout = 2000) {
    resolver_settings_t s;
    s.lookup = lookup;
    s.fallback_dns_servers = std::move(servers);
    s.fallback_timeout_ms = timeout;
    set_resolver_settings(s);
  }
};

TEST_F(resolver_test, system_answer_needs_no_fallback) {
  responder_t dns(responder_t::answer_a_only);
  use(lookup_finds_both, {dns.server()});
  run_on_fiber([](fiber::scheduler_t&) {
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_result_code(result_success));
    EXPECT_STREQ(v4.to_string().c_str(), "192.0.2.1");
    EXPECT_STREQ(v6.to_string().c_str(), "2001:db8:0:0:0:0:0:1");
  });
  EXPECT_EQ(dns.queries(), 0);
}

TEST_F(resolver_test, fallback_answer_for_a_only) {
  responder_t dns(responder_t::answer_a_only);
  use(lookup_fails, {dns.server()});
  run_on_fiber([](fiber::scheduler_t&) {
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_result_code(result_success));
    EXPECT_STREQ(v4.to_string().c_str(), "10.9.8.7");
    EXPECT_TRUE(v6.is_v6());
    EXPECT_FALSE(v6.is_set());
  });
  EXPECT_EQ(dns.queries(), 2);  // A, then AAAA
}

TEST_F(resolver_test, a_malformed_fallback_answer_keeps_no_address) {
  responder_t dns(responder_t::malformed_after_record);
  use(lookup_fails, {dns.server()});
  run_on_fiber([](fiber::scheduler_t&) {
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_tqnet_code(tqnet_no_dns_entry));
    EXPECT_FALSE(v4.is_set());
    EXPECT_FALSE(v6.is_set());
  });
  EXPECT_EQ(dns.queries(), 1);  // no AAAA query after a malformed A answer
}

TEST_F(resolver_test, three_failing_fallbacks_rotate) {
  responder_t a(responder_t::fail_rcode), b(responder_t::fail_rcode), c(responder_t::fail_rcode);
  use(lookup_fails, {a.server(), b.server(), c.server()});
  run_on_fiber([](fiber::scheduler_t&) {
    for (int i = 0; i < 3; ++i) {
      base::ip_address_t v4, v6;
      EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_tqnet_code(tqnet_no_dns_entry));
    }
  });
  // An error code ends the fallback after its A query.
  EXPECT_EQ(a.queries(), 1);
  EXPECT_EQ(b.queries(), 1);
  EXPECT_EQ(c.queries(), 1);
}

TEST_F(resolver_test, answers_from_another_port_are_ignored) {
  responder_t dns(responder_t::answer_from_elsewhere);
  use(lookup_fails, {dns.server()}, 200);
  run_on_fiber([](fiber::scheduler_t&) {
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_tqnet_code(tqnet_no_dns_entry));
    EXPECT_FALSE(v4.is_set());
  });
  EXPECT_EQ(dns.queries(), 1);  // the time-out ends it
}

// The fallback's answers as real servers and paths give them: a datagram
// with another id is dropped and the answer behind it counts, a server
// reached over IPv6 only answers on a socket of that family.
TEST_F(resolver_test, fallback_through_forged_ids_and_over_ipv6) {
  struct case_t {
    const char* what;
    responder_t::mode_t mode;
    bool ipv6;
  };
  const case_t cases[] = {
      {"wrong id first", responder_t::wrong_id_first, false},
      {"IPv6 server", responder_t::answer_a_only, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    responder_t dns(c.mode, c.ipv6);
    use(lookup_fails, {dns.server()});
    run_on_fiber([](fiber::scheduler_t&) {
      base::ip_address_t v4, v6;
      EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_result_code(result_success));
      EXPECT_STREQ(v4.to_string().c_str(), "10.9.8.7");
    });
    EXPECT_EQ(dns.queries(), 2);
  }
}

// A truncated answer without records is no proof the name has no entry:
// the query goes again over TCP to the same server and port.
TEST_F(resolver_test, a_truncated_answer_is_asked_again_over_tcp) {
  struct case_t {
    const char* what;
    responder_t::mode_t mode;
    bool found;
  };
  const case_t cases[] = {
      {"answered over TCP", responder_t::truncated_then_tcp, true},
      {"TCP answer of another id", responder_t::truncated_then_tcp_wrong_id, false},
      {"no TCP service", responder_t::truncated, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    responder_t dns(c.mode);
    run_on_fiber([&](fiber::scheduler_t&) {
      base::ip_address_t v4, v6;
      const result_t result = dns_query("relay.test", v4, v6, dns.server(), false, 2000);
      EXPECT_EQ(result_is_success(result), c.found) << result_to_string(result).c_str();
      EXPECT_EQ(v4.is_set(), c.found);
      if (c.found) {
        EXPECT_STREQ(v4.to_string().c_str(), "10.9.8.7");
      }
      EXPECT_NE(result, result_t::from_result_code(result_limit_exceeded));
    });
    EXPECT_EQ(dns.queries(), 1);
  }
}

// Through the lookup connects use: the system resolver finds nothing, the
// fallback's UDP answer is cut short, its TCP answer gives the address.
TEST_F(resolver_test, resolve_host_takes_the_tcp_answer_of_a_truncated_fallback) {
  responder_t dns(responder_t::truncated_then_tcp);
  use(lookup_fails, {dns.server()});
  run_on_fiber([&](fiber::scheduler_t&) {
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6, base::deadline_t::starting_now(5000)),
              result_t::from_result_code(result_success));
    EXPECT_STREQ(v4.to_string().c_str(), "10.9.8.7");
  });
  EXPECT_GE(dns.tcp_queries(), 1);
}

// The caller's deadline holds for the whole lookup: a system resolver that
// takes longer does not hold the connect up.
TEST_F(resolver_test, the_deadline_bounds_the_whole_lookup) {
  use(lookup_slow, {});
  run_on_fiber([](fiber::scheduler_t&) {
    const auto start = std::chrono::steady_clock::now();
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6, base::deadline_t::starting_now(100)),
              result_t::from_result_code(result_timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
}

// Many lookups at once share a few threads and all get their answer.
TEST_F(resolver_test, concurrent_lookups_share_a_bounded_set_of_threads) {
  use(lookup_slow, {});
  constexpr int lookups = 10;
  int answered = 0;
  std::uint32_t most_threads = 0;
  run_on_fiber([&](fiber::scheduler_t& scheduler) {
    for (int i = 0; i < lookups; ++i) {
      fiber::spawn(&scheduler, [&] {
        base::ip_address_t v4, v6;
        if (result_is_success(resolve_host("relay.test", v4, v6))) ++answered;
      });
    }
    for (int i = 0; i < 400 && answered < lookups; ++i) {
      most_threads = std::max(most_threads, lookup_threads_now());
      fiber::sleep(10);
    }
  });
  EXPECT_EQ(answered, lookups);
  EXPECT_GE(most_threads, 1u);
  EXPECT_LE(most_threads, 4u);
}

TEST_F(resolver_test, quit_returns_at_once_and_keeps_other_messages) {
  use(lookup_slow, {});
  run_on_fiber([](fiber::scheduler_t& scheduler) {
    fiber::fiber_t* self = fiber::current();
    fiber::spawn(&scheduler, [self] {
      fiber::post(self, fiber::test::tag("first"));
      fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
    });
    const auto start = std::chrono::steady_clock::now();
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_result_code(result_quit));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_FALSE(v4.is_set());
    EXPECT_FALSE(v6.is_set());
    EXPECT_EQ(fiber::test::drain_mailbox(self), (std::vector<std::string>{"first"}));
  });
  // The abandoned lookup ends on its own meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
}

TEST_F(resolver_test, quit_during_the_fallback_is_not_a_missing_entry) {
  responder_t dns(responder_t::answer_from_elsewhere);  // never answers from its port
  use(lookup_fails, {dns.server()});
  run_on_fiber([](fiber::scheduler_t& scheduler) {
    fiber::fiber_t* self = fiber::current();
    fiber::spawn(&scheduler, [self] {
      fiber::sleep(50);
      fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
    });
    base::ip_address_t v4, v6;
    EXPECT_EQ(resolve_host("relay.test", v4, v6), result_t::from_result_code(result_quit));
  });
}

TEST(getaddrinfo, errors_are_resolver_results) {
  base::ip_address_t v4, v6;
  // An empty name fails in the library itself, without any query.
  const result_t result = run_getaddrinfo("", v4, v6);
  EXPECT_EQ(result.category, result_category_resolver);
  EXPECT_EQ(result.code, static_cast<std::uint32_t>(-EAI_NONAME));
  EXPECT_STREQ(result_to_string(result).c_str(),
               ("h_errno_" + std::to_string(-EAI_NONAME)).c_str());
}

TEST(getaddrinfo, numeric_hosts) {
  base::ip_address_t v4, v6;
  EXPECT_TRUE(result_is_success(run_getaddrinfo("127.0.0.1", v4, v6)));
  EXPECT_STREQ(v4.to_string().c_str(), "127.0.0.1");
  EXPECT_FALSE(v6.is_set());
  EXPECT_TRUE(result_is_success(run_getaddrinfo("::1", v4, v6)));
  EXPECT_STREQ(v6.to_string().c_str(), "0:0:0:0:0:0:0:1");
  EXPECT_FALSE(v4.is_set());
}

}  // namespace
}  // namespace tqnet
