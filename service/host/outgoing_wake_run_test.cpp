// The outgoing run with an offline peer: the offline report, and a wake-up
// only when the frontend asks for it. And the connect step with a peer that
// answers: the pre-session packet passes both ways until the hello's answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "base/error/result_codes.h"
#include "fiber/test_helpers.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/host_test_util.h"
#include "service/host/session_host.h"

namespace app {
namespace {

// A peer link whose connects run a script; by default the peer is offline
// at every connect and the frontend asks to wake it at once.
class outgoing_offline_link_t : public i_outgoing_peer_link_t {
 public:
  explicit outgoing_offline_link_t(const void* frontend, std::function<void()> script = {})
      : frontend_(frontend), script_(std::move(script)) {}
  const void* source() const override { return inner.source(); }
  const tqnet::packet_endpoint_t* endpoint() const override { return inner.endpoint(); }
  void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) override {
    inner.push(packet, queue);
  }
  void push_raw(const void* bytes, std::uint32_t length, std::uint32_t queue,
                std::uint8_t tag) override {
    inner.push_raw(bytes, length, queue, tag);
  }
  void flush_all() override {}
  void set_rate_limit(std::uint32_t) override {}
  void send_control(std::uint32_t kind, std::uint32_t value) override {
    inner.send_control(kind, value);
  }
  const tqnet::peer_info_t& peer_info() const override { return inner.info; }
  void add_packet_type(const service_packet_type_t& type, bool raw) override {
    inner.add_packet_type(type, raw);
  }
  void start_connect(const tqnet::net_address_t&, const base::auto_blob_t&, bool, bool) override {
    ++connects;
    if (script_) return script_();
    fiber::post(fiber::current(),
                fiber::msg_ref_t(new tqnet::nyx_socket_t::error_offline_msg_t(
                    &inner.end, result_t::from_result_code(result_client_offline), 77)));
    fiber::post(fiber::current(), test::packet_msg(frontend_, new session_wake_packet_t()));
  }
  void renew() override {}
  std::uint8_t route_kind() override { return 1; }
  bool is_peer_local() override { return false; }
  base::string_t cipher_description() override { return ""; }
  tqnet::connection_flags_t connection_flags() override { return {}; }
  tqnet::feature_word_t feature_word() override { return {}; }
  std::uint64_t connection_value() override { return 0; }

  test::fake_peer_link_t inner;
  int connects = 0;

 private:
  const void* frontend_;
  std::function<void()> script_;
};

// A request to peer 77 over the two links.
outgoing_request_t request_over(i_outgoing_peer_link_t& peer, i_process_link_t& frontend) {
  outgoing_request_t request;
  request.peer = &peer;
  request.process = &frontend;
  request.target = tqnet::net_address_t(77);
  return request;
}

class refusing_waker_t : public i_peer_waker_t {
 public:
  result_t wake(std::uint32_t id) override {
    woken.push_back(id);
    return result_t::from_result_code(result_timeout);
  }
  bool online(std::uint32_t) override { return false; }
  std::vector<std::uint32_t> woken;
};

TEST(outgoing_wake_run, an_offline_peer_is_reported_and_woken_only_with_a_waker) {
  for (const bool with_waker : {false, true}) {
    SCOPED_TRACE(with_waker ? "a waker that fails" : "no waker");
    std::vector<test::sent_packet_t> sent;
    refusing_waker_t waker;
    int connects = 0;
    fiber::test::run_in_fiber([&] {
      test::fake_services_t services;
      test::fake_steps_t steps;
      test::fake_process_link_t frontend;
      outgoing_offline_link_t peer(frontend.source());
      host_request_t wanted;
      session_host_t host(services, steps, wanted);
      outgoing_request_t request = request_over(peer, frontend);
      request.waker = with_waker ? &waker : nullptr;
      host.run_outgoing(request);
      sent = frontend.sent;
      connects = peer.connects;
    });
    EXPECT_EQ(connects, 1);
    std::vector<std::uint32_t> codes;
    for (const test::sent_packet_t& p : sent) {
      ASSERT_EQ(p.id(), 0x2d);
      EXPECT_EQ(p.as<session_refusal_packet_t>()->client_id, 77u);
      codes.push_back(p.as<session_refusal_packet_t>()->result.code);
    }
    // {0, 12} at once; with a waker the frontend's request answers {0, 21}, and the
    // failed wake ends the run.
    EXPECT_EQ(codes,
              with_waker ? (std::vector<std::uint32_t>{12, 21}) : (std::vector<std::uint32_t>{12}));
    EXPECT_EQ(waker.woken,
              with_waker ? std::vector<std::uint32_t>{77} : std::vector<std::uint32_t>{});
  }
}

TEST(outgoing_wake_run, the_pre_session_packet_passes_both_ways_until_the_hello_is_answered) {
  using connect_msg_t = tqnet::packet_endpoint_t::connect_msg_t;
  std::vector<test::sent_packet_t> to_frontend;
  std::vector<test::sent_packet_t> to_peer;
  std::vector<std::uint8_t> frontend_types;
  std::vector<std::uint8_t> peer_types;
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    test::fake_steps_t steps;
    test::fake_process_link_t frontend;
    outgoing_offline_link_t* link = nullptr;
    outgoing_offline_link_t peer(frontend.source(), [&] {
      const void* from_peer = link->source();
      fiber::post(fiber::current(), fiber::msg_ref_t(new connect_msg_t(&link->inner.end)));
      terminal_user_packet_t offered(terminal_user_packet_t::kind_list);
      offered.value = 9;
      fiber::post(fiber::current(),
                  test::packet_msg(from_peer, new terminal_user_packet_t(offered)));
      terminal_user_packet_t chosen(terminal_user_packet_t::kind_choice);
      chosen.value = 2;
      fiber::post(fiber::current(),
                  test::packet_msg(frontend.source(), new terminal_user_packet_t(chosen)));
      fiber::post(fiber::current(),
                  test::packet_msg(
                      from_peer, new session_reply_packet_t(4, user_identity_t(), capabilities_t(),
                                                            string_map_t(), 0)));
    });
    link = &peer;
    host_request_t wanted;
    session_host_t host(services, steps, wanted);
    host.run_peer_information(request_over(peer, frontend));
    to_frontend = frontend.sent;
    to_peer = peer.inner.pushed;
    frontend_types = frontend.types;
    for (const auto& type : peer.inner.types) peer_types.push_back(type.first);
  });
  // Registered on both links once connected.
  EXPECT_NE(std::find(frontend_types.begin(), frontend_types.end(), 0x32), frontend_types.end());
  EXPECT_NE(std::find(peer_types.begin(), peer_types.end(), 0x32), peer_types.end());
  // The frontend: connected, the peer's 0x32 unchanged, then the peer's description.
  const std::vector<std::uint8_t> frontend_ids = test::ids_of(to_frontend);
  ASSERT_GE(frontend_ids.size(), 3u);
  EXPECT_EQ(frontend_ids[0], 0x14);
  EXPECT_EQ(frontend_ids[1], 0x32);
  EXPECT_EQ(to_frontend[1].as<terminal_user_packet_t>()->kind, 3u);
  EXPECT_EQ(to_frontend[1].as<terminal_user_packet_t>()->value, 9u);
  EXPECT_EQ(frontend_ids[2], 0x0c);
  // The peer: the hello, then the frontend's 0x32 unchanged on queue 3.
  ASSERT_EQ(test::ids_of(to_peer), (std::vector<std::uint8_t>{0x00, 0x32}));
  EXPECT_EQ(to_peer[1].queue, 3u);
  EXPECT_EQ(to_peer[1].as<terminal_user_packet_t>()->kind, 4u);
  EXPECT_EQ(to_peer[1].as<terminal_user_packet_t>()->value, 2u);
}

TEST(outgoing_wake_run, the_account_token_goes_once_per_value_unless_forced) {
  struct step_t {
    const char* token;  // null: none
    bool forced;
    bool sent;
  };
  const step_t steps[] = {
      {nullptr, false, false},  // nothing was sent: an empty one is not either
      {nullptr, true, false},   // not even forced
      {"a", false, true},      {"a", false, false},    {"a", true, true},
      {"b", false, true},      {nullptr, false, true},  // empty after a token: the peer forgets it
      {nullptr, false, false},
  };
  fiber::test::run_in_fiber([&] {
    test::fake_services_t services;
    test::fake_steps_t host_steps;
    test::fake_peer_link_t peer;
    test::fake_process_link_t process;
    host_request_t wanted;
    session_host_t host(services, host_steps, wanted);
    host.bind(session_kind_outgoing, &peer, &process);
    std::size_t expected = 0;
    for (const step_t& step : steps) {
      SCOPED_TRACE(step.token == nullptr ? "(none)" : step.token);
      const base::auto_blob_t token = step.token == nullptr
                                          ? base::auto_blob_t()
                                          : base::auto_blob_t(step.token, std::strlen(step.token));
      host.send_account_token(token, step.forced);
      if (step.sent) ++expected;
      ASSERT_EQ(peer.account_tokens.size(), expected);
      if (step.sent) {
        EXPECT_EQ(peer.account_tokens.back().size(), step.token ? std::strlen(step.token) : 0u);
      }
    }
  });
}

}  // namespace
}  // namespace app
