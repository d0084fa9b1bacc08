// The connection methods against a small loopback relay of the test's own:
// TLS with a certificate from a test CA, the version offer, then a scripted
// acceptance, refusal or stray packet.

#include "relay/conn_method.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error/exception.h"
#include "base/wire/wire_test_util.h"
#include "fiber/scheduler.h"
#include "net/hello.h"
#include "net/hello_packets.h"
#include "net/net_test_util.h"
#include "net/packet_channel.h"
#include "net/packet_registration.h"
#include "net/proxy_test_util.h"
#include "net/tcp_socket.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace tqnet {
namespace {

using base::test::hex;
using stage_t = std::pair<std::string, std::string>;

constexpr std::uint32_t wait_ms = 10000;
const result_t success = result_t::from_result_code(result_success);

const test::test_identity_t& relay_ca() {
  static const test::test_identity_t ca = test::make_ca_identity("test relay ca");
  return ca;
}

// What the loopback relay sends after the hello.
enum class answer_t { accept, refuse, stray };

// Accepts `answers.size()` connections in turn on 127.0.0.1, each answered
// as scripted; records the hello flags of each (presence bits removed).
class loopback_relay_t {
 public:
  loopback_relay_t(fiber::scheduler_t& scheduler, std::vector<answer_t> answers)
      : answers_(std::move(answers)) {
    listener_ = tcp_socket_ref_t(new tcp_socket_t);
    EXPECT_EQ(listener_->listen_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), 0),
              success);
    base::ip_address_t local;
    EXPECT_TRUE(listener_->local_address(local, port_));
    listener_->detach();
    fiber_ = fiber::spawn_child(&scheduler, [this] { serve(); });
  }
  ~loopback_relay_t() { fiber_->join(); }

  std::uint16_t port() const { return port_; }
  const std::vector<std::uint16_t>& hello_flags() const { return hello_flags_; }

 private:
  void serve() {
    listener_->attach();
    test::cert_spec_t spec;
    spec.common_name = "relay";
    spec.alt_names = {"IP:127.0.0.1", "DNS:relay.test"};
    const test::test_identity_t id = test::make_signed_identity(relay_ca(), spec);
    tls_context_ref_t context(new tls_context_t);
    context->set_credentials(id.key, id.cert);
    context->set_accept_self_signed(true);  // client certificates are self-signed
    for (const answer_t answer : answers_) {
      if (!test::receive_matching([&](const fiber::msg_ref_t& m) {
            return stream_event<tcp_socket_t::accept_msg_t>(listener_.get(), m) != nullptr;
          }))
        return;
      tcp_socket_ref_t accepted(new tcp_socket_t);
      if (!result_is_success(accepted->accept(*listener_))) return;
      tls_stream_ref_t tls(new tls_stream_t);
      tls->set_base_stream(stream_ref_t(accepted));
      tls->set_context(*context);
      if (!result_is_success(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms))))
        continue;
      base::auto_acquire_t<packet_stream_t> packets(new packet_stream_t(framing_u16));
      packets->set_base_stream(stream_ref_t(tls));
      packet_channel_ref_t channel(new packet_channel_t(packets.get(), true));
      register_network_packet_types(*channel);
      std::uint16_t flags = 0;
      std::uint16_t version = 0;
      if (!result_is_success(request_hello(*channel, flags, version, 1, 3, wait_ms))) continue;
      hello_flags_.push_back(flags &
                             ~(hello_reply_t::has_first_text | hello_reply_t::has_os |
                               hello_reply_t::has_second_text | hello_reply_t::has_more_texts));
      // 0x02 with id 42 and alias "a"; 0x03 relay full, no retry bit, no
      // groups; 0x12 with no flags.
      const auto bytes = answer == answer_t::accept   ? hex("02 00 0001 0000002a 00000001 61")
                         : answer == answer_t::refuse ? hex("03 01 0a 00000000 00")
                                                      : hex("12 00 0000");
      channel->send_raw(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      // Keep the link until the client has read the answer.
      base::auto_blob_t ignored;
      packets->read_packet(ignored, base::deadline_t::starting_now(300));
      channel.reset();
    }
  }

  std::vector<answer_t> answers_;
  tcp_socket_ref_t listener_;
  std::uint16_t port_ = 0;
  fiber::fiber_ref_t fiber_;
  std::vector<std::uint16_t> hello_flags_;
};

class recording_listener_t : public conn_method_listener_t {
 public:
  recording_listener_t() : context_(new tls_context_t) {
    static const test::test_identity_t client = test::make_self_signed_identity("client");
    context_->set_credentials(client.key, client.cert);
    context_->add_trusted_certificate(relay_ca().cert);
  }

  void status(const base::string_t& stage, const base::string_t& text) override {
    stages.emplace_back(stage.c_str(), text.c_str());
  }
  bool is_proxy_mandatory() override { return mandatory; }
  bool short_timeouts() override { return short_flag; }
  server_addr_t https_proxy() override { return http; }
  server_addr_t socks_proxy() override { return socks; }
  proxy_credentials_t proxy_credentials() override { return {}; }
  bool proxy_auto_auth() override { return false; }
  void set_proxy_in_use(const server_addr_t& proxy, const base::string_t& detail) override {
    in_use.emplace_back(proxy.to_string().c_str(), detail.c_str());
  }
  void set_tls_info(const base::string_t& text) override { tls_info = text.c_str(); }
  base::string_t custom_client_id() override { return "custom"; }
  const tls_context_t* tls_context() override { return context_.get(); }
  std::uint64_t next_sequence() override { return 0; }
  bool hello_flag() override { return hello; }

  std::vector<stage_t> stages;
  std::vector<stage_t> in_use;
  std::string tls_info;
  bool mandatory = false;
  bool short_flag = false;
  bool hello = false;
  server_addr_t http;
  server_addr_t socks;

 private:
  tls_context_ref_t context_;
};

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
    loopback_relay_t server(scheduler, {answer_t::accept});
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
    loopback_relay_t server(scheduler, {answer_t::refuse, answer_t::accept, answer_t::stray});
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
    loopback_relay_t server(scheduler, {answer_t::accept});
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

TEST(conn_method, direct_with_an_address_only_relay_reports_the_failed_resolve) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {answer_t::accept});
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
}

// Through a proxy: the proxy's stages, its record, then TLS to the relay
// behind it (the proxy forwards the tunnel to the loopback relay).
template <class method_t, class proxy_t>
void through_proxy(proxy_t& proxy, bool socks, const char* detail) {
  test::run_on_fiber([&](fiber::scheduler_t& scheduler) {
    loopback_relay_t server(scheduler, {answer_t::accept});
    proxy.forward_to(server.port());
    method_t method("443");
    recording_listener_t listener;
    listener.short_flag = true;
    server_addr_t& entry = socks ? listener.socks : listener.http;
    entry = {socks ? "socks" : "http", "127.0.0.1", proxy.port(), "found"};
    relay_server_t relay = relay_at("relay.test", {443});
    packet_stream_ref_t stream;
    ASSERT_EQ(method.connect(listener, relay, stream, base::deadline_t::starting_now(wait_ms), ""),
              success);
    const std::string port = std::to_string(proxy.port());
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
  test::scripted_http_proxy_t proxy({{"HTTP/1.1 200 OK\r\n\r\n"}});
  through_proxy<http_proxy_conn_method_t>(proxy, false, "[none]");
}

TEST(conn_method, socks_method_runs_through_the_proxy) {
  std::string reply = {5, 0, 0, 1, 127, 0, 0, 1, 1, 1};
  test::scripted_byte_proxy_t proxy({{3, std::string{5, 0}}, {17, reply}});
  through_proxy<socks_proxy_conn_method_t>(proxy, true, "[none]");
}

}  // namespace
}  // namespace tqnet
