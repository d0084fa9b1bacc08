#pragma once
// Helpers of the identity provider tests (included by tests only): a
// recording listener, the test relay's client settings as settings text,
// and a loop that hands the test fiber's mail to a provider the way the
// service does, keeping what the provider does not take.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/timer.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_test_util.h"
#include "rpc/net/service/identity_provider.h"
#include "testing/test_relay.h"

namespace quiver_impl::test {

struct recording_listener_t final : tqnet_provider_listener_t {
  void on_registration_changed(bool registered) override { changes.push_back(registered); }
  void on_incoming() override { ++incoming; }
  std::vector<bool> changes;
  int incoming = 0;
};

// Lines "key=value" (values escaped as settings files hold them) that make
// a client use the relay's instance "r1" only, without listening sockets.
inline std::string relay_settings(const ::testing::test_relay_t& relay) {
  return relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n";
}

inline std::uint32_t registration_link(const ::testing::test_relay_t& relay, std::uint32_t id) {
  for (const ::testing::client_record_t& client : relay.clients())
    if (client.id == id && client.online) return client.link;
  return 0;
}

// Hands every message of the test fiber to `provider` until `done` holds
// (tested at least every 10 ms) or `limit_ms` pass; what the provider
// leaves goes to the socket tests' inbox (tqnet::test::wait_event finds it
// there).
template <class F>
bool pump(tqnet_identity_provider_t& provider, F done, std::uint32_t limit_ms = 20000) {
  auto& inbox = tqnet::test::inbox();
  for (auto it = inbox.begin(); it != inbox.end();)
    it = provider.filter_message(*it) ? inbox.erase(it) : it + 1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    fiber::timer_t tick;
    tick.start(10);
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) return done();
      if (fiber::msg_match<fiber::timer_t::expired_t>(&tick, msg)) break;
      if (!provider.filter_message(msg)) inbox.push_back(msg);
    }
  }
  return true;
}

// The events of the named sockets leave the inbox with this guard, on every
// way out: a later wait would otherwise look at sockets that are gone.
class socket_events_guard_t {
 public:
  socket_events_guard_t() = default;
  socket_events_guard_t(const socket_events_guard_t&) = delete;
  socket_events_guard_t& operator=(const socket_events_guard_t&) = delete;
  ~socket_events_guard_t() {
    std::erase_if(tqnet::test::inbox(), [this](const fiber::msg_ref_t& msg) {
      // By address only: the socket may be gone already.
      const auto* event = fiber::msg_cast<tqnet::stream_event_msg_t>(msg);
      return event != nullptr &&
             std::find(sockets_.begin(), sockets_.end(), event->source) != sockets_.end();
    });
  }
  void add(tqnet::nyx_socket_t* socket) { sockets_.push_back(socket); }

 private:
  std::vector<const tqnet::fiber_bound_t*> sockets_;
};

// A peer dials the provider's client id `id` through `peer`: the listener
// is told once, and the connection is accepted over the provider's own
// connection source. Both sockets end before it returns.
inline void dial_and_accept(tqnet_identity_provider_t& provider,
                            const recording_listener_t& listener, tqnet::i_nyx_conn_source_t* peer,
                            std::uint32_t id) {
  const int before = listener.incoming;
  // Before the sockets: it goes after them.
  socket_events_guard_t events;
  tqnet::nyx_socket_ref_t caller(new tqnet::nyx_socket_t(peer, tqnet::framing_varint));
  events.add(caller.get());
  caller->connect(tqnet::net_address_t(id), 0);
  ASSERT_TRUE(pump(provider, [&] { return listener.incoming == before + 1; }))
      << "the caller's events: "
      << ::testing::PrintToString(tqnet::test::owner_events(caller.get()));
  tqnet::nyx_socket_ref_t callee(
      new tqnet::nyx_socket_t(provider.connection_source(), tqnet::framing_varint));
  events.add(callee.get());
  ASSERT_TRUE(callee->start_accept(*provider.accept_socket()));
  EXPECT_TRUE(tqnet::test::wait_event(caller.get(), "connect_msg_t"));
  // An accept notice of another socket is not the provider's.
  EXPECT_FALSE(provider.filter_message(
      fiber::msg_ref_t(new tqnet::nyx_socket_t::accept_msg_t(caller.get()))));
  caller->join_worker();
  callee->join_worker();
  EXPECT_EQ(listener.incoming, before + 1);
}

// Lets the provider see the mail of `ms` more (to show that nothing more
// is reported).
inline void pump_for(tqnet_identity_provider_t& provider, std::uint32_t ms) {
  pump(
      provider, [] { return false; }, ms);
}

}  // namespace quiver_impl::test
