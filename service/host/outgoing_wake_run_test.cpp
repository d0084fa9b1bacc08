// The outgoing run with an offline peer: the offline report, and a wake-up
// only when the frontend asks for it.

#include <gtest/gtest.h>

#include <vector>

#include "base/error/result_codes.h"
#include "fiber/test_helpers.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/host_test_util.h"
#include "service/host/session_host.h"

namespace app {
namespace {

// A peer that is offline at every connect; the frontend asks to wake it at once.
class outgoing_offline_link_t : public i_outgoing_peer_link_t {
 public:
  explicit outgoing_offline_link_t(const void* frontend) : frontend_(frontend) {}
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
};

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
      outgoing_request_t request;
      request.peer = &peer;
      request.process = &frontend;
      request.target = tqnet::net_address_t(77);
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

}  // namespace
}  // namespace app
