// The connection methods against the loopback relay of the tests: TLS
// under a test CA, the version offer, then a scripted acceptance, refusal
// or stray packet.

#include "relay/link/conn_method.h"

#include <gtest/gtest.h>

#include "base/logging/log_test_util.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "net/proxy_test_util.h"
#include "net/resolver.h"
#include "relay/link/relay_test_util.h"

namespace tqnet {
namespace {

using test::accept_answer;
using test::loopback_relay_t;
using test::recording_listener_t;
using test::refuse_answer;
using test::stage_t;
using test::stray_answer;
using test::success;
using test::wait_ms;

relay_server_t relay_at(const char* host, std::vector<std::uint16_t> ports) {
  relay_server_t relay;
  relay.host = host;
  relay.ports = std::move(ports);
  return relay;
}

std::vector<stage_t> tail_stages() {
  return {{"tls_handshake", "Negotiating TLS encryption."},
          {"proto_handshake", "Negotiating protocol."},
          {"connected", "Connection established."}};
}

TEST(conn_method, names_ports_and_the_forced_mark) {
  EXPECT_EQ(direct_conn_method_t("443").name(), "direct_443");
  EXPECT_EQ(http_proxy_conn_method_t("80").name(), "connect_proxy_80");
  EXPECT_EQ(socks_proxy_conn_method_t("#1bb!").name(), "socks_proxy_443");
  EXPECT_TRUE(socks_proxy_conn_method_t("#1bb!").forced());
  EXPECT_FALSE(direct_conn_method_t("6568").forced());
  EXPECT_FALSE(direct_conn_method_t("6568").uses_proxy());
  EXPECT_TRUE(http_proxy_conn_method_t("80").uses_proxy());
  for (const char* bad : {"", "!", "65536", "x443"})
    EXPECT_THROW(direct_conn_method_t{bad}, base::strconv_exception_t) << bad;
}

TEST(conn_method, direct_reaches_connected_with_every_stage) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {accept_answer});
    const base::string_t port = base::string_t::format("%u", unsigned{server.port()});
    direct_conn_method_t method(port);
    recording_listener_t listener;
    listener.hello = true;
    relay_server_t relay = relay_at("127.0.0.1", {server.port()});
    packet_stream_ref_t stream;
    ASSERT_EQ(
        method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), "source"),
        success);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(method.accept_reply());
    EXPECT_EQ(method.accept_reply()->client_id, 42u);
    EXPECT_FALSE(method.terminate_reply());
    EXPECT_EQ(method.protocol_version(), 3u);
    std::vector<stage_t> expected = {
        {"dns_resolve", "Resolving DNS name for server 127.0.0.1."},
        {"connect", "Trying to connect to server 127.0.0.1:" + std::string(port.c_str()) + "."}};
    for (const stage_t& stage : tail_stages()) expected.push_back(stage);
    EXPECT_EQ(listener.stages, expected);
    EXPECT_FALSE(listener.tls_info.empty());
    EXPECT_TRUE(listener.in_use.empty());
    stream.reset();
    EXPECT_EQ(server.hello_flags(), std::vector<std::uint16_t>{0x01});
  });
}

TEST(conn_method, refusal_is_held_and_a_later_acceptance_clears_it) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {refuse_answer, accept_answer, stray_answer});
    direct_conn_method_t method(base::string_t::format("%u", unsigned{server.port()}));
    recording_listener_t listener;
    packet_stream_ref_t stream;
    relay_server_t relay = relay_at("127.0.0.1", {server.port()});
    EXPECT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              result_t::from_result_code(result_terminated));
    EXPECT_FALSE(stream);
    ASSERT_TRUE(method.terminate_reply());
    EXPECT_EQ(method.terminate_reply()->result, result_t::from_tqnet_code(tqnet_relay_full));
    EXPECT_FALSE(method.accept_reply());
    EXPECT_NE(listener.stages.back().first, "connected");

    EXPECT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              success);
    EXPECT_TRUE(method.accept_reply());
    EXPECT_FALSE(method.terminate_reply());
    stream.reset();

    EXPECT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              result_t::from_result_code(result_protocol_error));
    EXPECT_FALSE(stream);
    EXPECT_EQ(server.hello_flags(), (std::vector<std::uint16_t>{0, 0, 0}));
  });
}

TEST(conn_method, port_admission_and_refusals_before_any_stage) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {accept_answer});
    const base::string_t port = base::string_t::format("%u", unsigned{server.port()});
    recording_listener_t listener;
    packet_stream_ref_t stream;
    const auto deadline = base::deadline_t::starting_now(wait_ms);
    // The relay does not list the port: only the forced method runs.
    relay_server_t relay = relay_at("127.0.0.1", {443});
    direct_conn_method_t plain(port);
    EXPECT_EQ(plain.connect(listener, relay, stream, deadline, ""),
              result_t::from_result_code(result_not_supported));
    http_proxy_conn_method_t no_proxy("443");
    socks_proxy_conn_method_t no_socks("443");
    EXPECT_EQ(no_proxy.connect(listener, relay, stream, deadline, ""),
              result_t::from_result_code(result_no_proxy_found));
    EXPECT_EQ(no_socks.connect(listener, relay, stream, deadline, ""),
              result_t::from_result_code(result_no_proxy_found));
    listener.mandatory = true;
    EXPECT_EQ(direct_conn_method_t(port + "!").connect(listener, relay, stream, deadline, ""),
              result_t::from_result_code(result_disabled));
    EXPECT_TRUE(listener.stages.empty());
    listener.mandatory = false;

    direct_conn_method_t forced(port + "!");
    ASSERT_EQ(forced.connect(listener, relay, stream, deadline, ""), success);
    EXPECT_EQ(listener.stages.back().first, "connected");
  });
}

class conn_method_log_t : public base::test::log_fixture {};

// A relay known by its address alone connects without a name lookup, and
// without logging one as failed.
TEST_F(conn_method_log_t, direct_with_an_address_only_relay_connects_without_a_resolve) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {accept_answer});
    direct_conn_method_t method(base::string_t::format("%u", unsigned{server.port()}));
    recording_listener_t listener;
    relay_server_t relay = relay_at("", {server.port()});
    relay.ipv4 = base::ipv4_address_t(127, 0, 0, 1);
    packet_stream_ref_t stream;
    ASSERT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              success);
    ASSERT_GE(listener.stages.size(), 2u);
    EXPECT_EQ(listener.stages[0], stage_t("dns_resolve", "Resolving DNS name for server ."));
    EXPECT_EQ(listener.stages[1].second,
              "Trying to connect to server 127.0.0.1:" + std::to_string(server.port()) + ".");

    // Neither a name nor an address: the resolve's result, nothing else.
    relay_server_t nothing = relay_at("", {server.port()});
    listener.stages.clear();
    EXPECT_EQ(
        method.connect(listener, nothing, stream, base::deadline_t::starting_now(wait_ms), ""),
        result_t::from_result_code(result_invalid_state));
    EXPECT_EQ(listener.stages.size(), 1u);
  });
  EXPECT_EQ(contents().find("resolving"), std::string::npos);
}

// Through a proxy: the proxy's stages, its record, then TLS to the relay
// behind it (the proxy forwards the tunnel to the loopback relay).
template <class method_t, class make_proxy_t>
void through_proxy(make_proxy_t make_proxy, bool socks, const char* detail) {
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {accept_answer});
    // Data sent right after the TLS handshake is sometimes not delivered to
    // the packet stream made over it (reported to the stream owners); the
    // pause keeps these tests about the methods.
    server.settle_ms = 30;
    method_t method("443");
    recording_listener_t listener;
    listener.short_flag = true;
    relay_server_t relay = relay_at("relay.test", {443});
    packet_stream_ref_t stream;
    // The proxies give up after two seconds without a connection: start
    // the proxy just before the attempt.
    auto proxy = make_proxy();
    proxy->forward_to(server.port());
    server_addr_t& entry = socks ? listener.socks : listener.http;
    entry = {socks ? "socks" : "http", "127.0.0.1", proxy->port(), "found"};
    ASSERT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              success);
    const std::string port = std::to_string(proxy->port());
    std::vector<stage_t> expected = {
        {"connect", "Trying to connect to proxy 127.0.0.1:" + port + "."},
        {"proxy_connect", "Requesting a connection to relay.test:443 through the proxy."}};
    for (const stage_t& stage : tail_stages()) expected.push_back(stage);
    EXPECT_EQ(listener.stages, expected);
    const std::string shown = entry.to_string().c_str();
    EXPECT_EQ(listener.in_use, (std::vector<stage_t>{{shown, ""}, {shown, detail}}));
    stream.reset();
    EXPECT_EQ(server.hello_flags(), std::vector<std::uint16_t>{0x84});
  });
}

TEST(conn_method, http_connect_method_runs_through_the_proxy) {
  through_proxy<http_proxy_conn_method_t>(
      [] {
        return std::make_unique<test::scripted_http_proxy_t>(
            std::vector<test::scripted_http_proxy_t::answer_t>{{"HTTP/1.1 200 OK\r\n\r\n"}});
      },
      false, "[none]");
}

TEST(conn_method, socks_method_runs_through_the_proxy) {
  through_proxy<socks_proxy_conn_method_t>(
      [] {
        std::string reply = {5, 0, 0, 1, 127, 0, 0, 1, 1, 1};
        return std::make_unique<test::scripted_byte_proxy_t>(
            std::vector<test::scripted_byte_proxy_t::step_t>{{3, std::string{5, 0}}, {17, reply}});
      },
      true, "[none]");
}

// A system lookup that hangs until the test lets it go (or 5 s pass), then
// finds nothing. A plain function is what the resolver takes, hence the
// shared state.
struct hanging_lookup_t {
  static inline std::mutex mutex;
  static inline std::condition_variable changed;
  static inline bool released = false;

  static result_t lookup(const base::string_t&, base::ip_address_t&, base::ip_address_t&) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [] { return released; });
    return result_t::from_resolver_code(2);
  }
  static void release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
};

TEST(conn_method, the_attempt_deadline_ends_a_name_lookup_that_hangs) {
  resolver_settings_t settings;
  settings.lookup = hanging_lookup_t::lookup;
  set_resolver_settings(settings);
  test::run_on_fiber([](fiber::scheduler_t&) {
    direct_conn_method_t method("443");
    recording_listener_t listener;
    relay_server_t relay = relay_at("relay.test", {443});
    packet_stream_ref_t stream;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(200), ""),
              result_t::from_result_code(result_timeout));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    EXPECT_FALSE(stream);
    const std::vector<stage_t> only_lookup = {
        {"dns_resolve", "Resolving DNS name for server relay.test."}};
    EXPECT_EQ(listener.stages, only_lookup);
  });
  hanging_lookup_t::release();
  set_resolver_settings(default_resolver_settings());
}

// A relay known only by its address is asked of the proxy by that address,
// an IPv6 one in brackets.
TEST(conn_method, a_relay_without_a_name_is_asked_for_by_its_address) {
  base::ipv6_address_t loopback6;
  ASSERT_TRUE(loopback6.parse("::1"));
  const struct {
    base::ipv4_address_t ipv4;
    base::ipv6_address_t ipv6;
    std::string request_line;
  } cases[] = {
      {base::ipv4_address_t(127, 0, 0, 1), base::ipv6_address_t(), "CONNECT 127.0.0.1:443 "},
      {base::ipv4_address_t(), loopback6, "CONNECT [0:0:0:0:0:0:0:1]:443 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_line);
    test::run_on_fiber([&](fiber::scheduler_t&) {
      test::scripted_http_proxy_t proxy({{"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"}});
      http_proxy_conn_method_t method("443");
      recording_listener_t listener;
      listener.http = {"http", "127.0.0.1", proxy.port(), "found"};
      relay_server_t relay = relay_at("", {443});
      relay.ipv4 = c.ipv4;
      relay.ipv6 = c.ipv6;
      packet_stream_ref_t stream;
      EXPECT_NE(
          method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
          success);
      ASSERT_FALSE(proxy.requests().empty());
      EXPECT_EQ(proxy.requests().front().rfind(c.request_line, 0), 0u) << proxy.requests().front();
    });
  }
}

// The relay connector learns why the proxy could not reach the relay: a
// refused or unreachable relay reads as it would on a direct connect.
TEST(conn_method, socks_refusals_reach_the_connector_as_their_own_results) {
  struct case_t {
    char code;
    result_t result;
  };
  for (const case_t& c :
       {case_t{5, result_t::from_errno(ECONNREFUSED)},
        case_t{4, result_t::from_errno(EHOSTUNREACH)}, case_t{2, result_t::from_errno(EACCES)}}) {
    SCOPED_TRACE(int{c.code});
    test::run_on_fiber([&](fiber::scheduler_t&) {
      socks_proxy_conn_method_t method("443");
      recording_listener_t listener;
      relay_server_t relay = relay_at("relay.test", {443});
      packet_stream_ref_t stream;
      test::scripted_byte_proxy_t proxy(std::vector<test::scripted_byte_proxy_t::step_t>{
          {3, std::string{5, 0}}, {17, std::string{5, c.code, 0, 1}}});
      listener.socks = {"socks", "127.0.0.1", proxy.port(), "found"};
      EXPECT_EQ(
          method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
          c.result);
      EXPECT_FALSE(stream);
    });
  }
}

}  // namespace
}  // namespace tqnet
