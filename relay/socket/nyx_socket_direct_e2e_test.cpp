// Two clients registered at the test relay reach each other without it: a
// combined socket connected by IP address or by host name takes a direct
// link to the other's listening socket, both ends exchange the switch
// markers once at the start, and a framed byte stream goes both ways with
// every byte checked. Requests queued at the listening socket, one through
// the relay and one on a direct link, are answered in arrival order.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "relay/link/relay_test_util.h"
#include "relay/peer/peer_test_util.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "relay/socket/nyx_socket_test_util.h"
#include "testing/test_relay.h"

namespace tqnet {
namespace {

using test::payload_text;
using test::wait_event;

std::string setting(config::config_provider_t& store, const char* key) {
  base::string_t value;
  store.get_or_clear(key, value);
  return value.empty() ? "" : value.c_str();
}

template <class F>
bool wait_until(F done, std::uint32_t limit_ms = 8000) {
  for (std::uint32_t waited = 0; waited < limit_ms; waited += 10) {
    if (done()) return true;
    test::settle(1);
    fiber::sleep(10);
  }
  return done();
}

std::string settings_of(const ::testing::test_relay_t& relay) {
  return relay.client_settings_text("r1");
}

// One client: its manager, registered at the relay, listening on a port of
// its own (the default ports are shared with every concurrent test run).
struct client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;
  std::unique_ptr<manager_conn_source_t> source;

  explicit client_t(const std::string& settings)
      : store(test::settings_store(
            settings + "tq.tqnet.listen_port=" + std::to_string(test::unused_port()) + "\n")) {
    manager = std::make_unique<connection_mgr_t>(store.get(), false, "", "test", "korvane",
                                                 fiber::fiber_ref_t());
    source = std::make_unique<manager_conn_source_t>(manager.get());
    manager->start_listening();
  }
  bool ready() {
    return setting(*store, "tq.tqnet.relay.state") == "2" && manager->listening().is_active(false);
  }
  std::uint32_t id() {
    return static_cast<std::uint32_t>(std::stoul(setting(*store, "tq.tqnet.id")));
  }
  std::string fingerprint() { return manager->credentials().fingerprint.c_str(); }
  nyx_socket_ref_t socket() {
    nyx_socket_ref_t made(new nyx_socket_t(source.get(), framing_varint));
    made->set_receiving(true);
    made->set_framing_mode(framing_varint);
    made->set_reroute_notify(true);
    return made;
  }
};

// A byte stream cut into frames of changing size (1 byte up to 40000);
// byte k of the stream is a function of k, so a lost, doubled or moved
// byte shows.
struct stream_t {
  std::uint32_t seed;
  std::uint64_t written = 0;
  std::uint64_t checked = 0;
  std::uint64_t bad = 0;

  std::uint8_t byte_at(std::uint64_t k) const {
    return static_cast<std::uint8_t>((k * 131 + (k >> 8) + seed) & 0xff);
  }
  static std::uint32_t frame_size(std::uint32_t frame) {
    static const std::uint32_t sizes[] = {1, 2, 17, 255, 256, 1000, 4095, 40000, 33, 32768};
    return sizes[frame % (sizeof sizes / sizeof sizes[0])];
  }
  void write(nyx_socket_t& socket, std::uint32_t frames) {
    for (std::uint32_t f = 0; f < frames; ++f) {
      std::vector<std::uint8_t> bytes(frame_size(f));
      for (std::uint8_t& b : bytes) b = byte_at(written++);
      socket.write_framed_packet(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    }
  }
  // Takes `frames` frames of `socket`; false when one does not come.
  bool check(nyx_socket_t& socket, std::uint32_t frames) {
    for (std::uint32_t f = 0; f < frames; ++f) {
      const fiber::msg_ref_t got = wait_event(&socket, "data_msg_t");
      if (!got) return false;
      const std::string text = payload_text(got);
      bad += text.size() != frame_size(f);
      for (const char c : text) bad += static_cast<std::uint8_t>(c) != byte_at(checked++);
    }
    return true;
  }
};

TEST(nyx_socket_direct_e2e, by_ip_address_and_host_name_the_socket_goes_direct_at_once) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    ASSERT_TRUE(wait_until([&] { return a.ready() && b.ready(); }));
    nyx_socket_ref_t listening(new nyx_socket_t(b.source.get(), framing_none));
    listening->spawn_worker();

    const std::uint16_t port = b.manager->listen_port();
    for (const net_address_t& target :
         {net_address_t(test::loopback_v4, port), net_address_t::host("localhost", port)}) {
      SCOPED_TRACE(target.to_string().c_str());
      nyx_socket_ref_t caller = a.socket();
      caller->connect(target, 0);
      ASSERT_TRUE(wait_event(listening.get(), "accept_msg_t"));
      nyx_socket_ref_t callee = b.socket();
      ASSERT_TRUE(callee->start_accept(*listening));
      ASSERT_TRUE(wait_event(caller.get(), "connect_msg_t"));

      // Written at once: held until the peer acknowledges the marker.
      stream_t out{1}, back{2};
      out.write(*caller, 10);
      ASSERT_TRUE(wait_until([&] { return callee->state() == nyx_socket_t::state_connected; }));
      back.write(*callee, 10);

      // Each end: one reroute when it connected, one when its marker was
      // answered (a marker sent and answered once per end).
      for (nyx_socket_t* end : {caller.get(), callee.get()}) {
        ASSERT_TRUE(wait_event(end, "reroute_msg_t"));
        ASSERT_TRUE(wait_event(end, "reroute_msg_t"));
        EXPECT_EQ(end->route_kind(), nyx_socket_t::route_direct);
        EXPECT_FALSE(end->switching());
      }
      EXPECT_EQ(std::string(caller->peer_info().fingerprint.to_hex().c_str()), b.fingerprint());

      // Both ways at once, then more from each side without pause.
      out.write(*caller, 30);
      back.write(*callee, 30);
      ASSERT_TRUE(out.check(*callee, 40));
      ASSERT_TRUE(back.check(*caller, 40));
      EXPECT_EQ(out.bad, 0u);
      EXPECT_EQ(back.bad, 0u);
      EXPECT_EQ(out.checked, out.written);
      EXPECT_EQ(back.checked, back.written);
      EXPECT_EQ(caller->pending_chunk_count(), 0u);
      EXPECT_EQ(callee->pending_chunk_count(), 0u);
      test::settle();
      EXPECT_TRUE(test::owner_events(caller.get()).empty());
      EXPECT_TRUE(test::owner_events(callee.get()).empty());
      // An idle link that takes more answers a send notification request
      // at once, without a turn of the worker or the link's actor.
      for (nyx_socket_t* end : {caller.get(), callee.get()}) {
        end->request_send_notification();
        EXPECT_EQ(test::owner_events(end), std::vector<std::string>{"send_ntf_msg_t"});
      }

      caller->join_worker();
      EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
      callee->join_worker();
    }
    // The relay carried no virtual connection.
    EXPECT_TRUE(relay.vconns().empty());
    // B listed the two links it accepted.
    EXPECT_EQ(b.manager->direct_conns().entries().size(), 2u);
    listening->join_worker();
  });
}

TEST(nyx_socket_direct_e2e, queued_requests_are_answered_in_arrival_order_whatever_their_path) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    ASSERT_TRUE(wait_until([&] { return a.ready() && b.ready(); }));
    nyx_socket_ref_t listening(new nyx_socket_t(b.source.get(), framing_none));
    listening->spawn_worker();

    // Three requests queue before any is answered: by client id through
    // the relay, then two on one direct link.
    const net_address_t direct(test::loopback_v4, b.manager->listen_port());
    const net_address_t targets[] = {net_address_t(b.id()), direct, direct};
    std::vector<nyx_socket_ref_t> callers;
    for (const net_address_t& target : targets) {
      callers.push_back(a.socket());
      callers.back()->connect(target, 0);
      ASSERT_TRUE(wait_event(listening.get(), "accept_msg_t"));
    }
    EXPECT_EQ(listening->accept_queue_count(), 3u);
    std::vector<nyx_socket_ref_t> callees;
    for (std::size_t i = 0; i < callers.size(); ++i) {
      callees.push_back(b.socket());
      ASSERT_TRUE(callees.back()->start_accept(*listening));
    }
    EXPECT_FALSE(b.socket()->start_accept(*listening));
    for (std::size_t i = 0; i < callers.size(); ++i) {
      ASSERT_TRUE(wait_event(callers[i].get(), "connect_msg_t")) << i;
      const std::string word = "caller " + std::to_string(i);
      callers[i]->write_framed_packet(word.data(), static_cast<std::uint32_t>(word.size()));
    }
    for (std::size_t i = 0; i < callees.size(); ++i) {
      EXPECT_EQ(payload_text(wait_event(callees[i].get(), "data_msg_t")),
                "caller " + std::to_string(i));
      const std::string word = "callee " + std::to_string(i);
      callees[i]->write_framed_packet(word.data(), static_cast<std::uint32_t>(word.size()));
      EXPECT_EQ(payload_text(wait_event(callers[i].get(), "data_msg_t")), word);
    }
    EXPECT_EQ(callees[0]->route_kind(), nyx_socket_t::route_relay);
    EXPECT_EQ(callees[1]->route_kind(), nyx_socket_t::route_direct);
    EXPECT_EQ(callees[2]->route_kind(), nyx_socket_t::route_direct);
    // The two direct ones share A's one connection to that address.
    EXPECT_EQ(a.manager->direct_conns().entries().size(), 1u);
    for (auto& socket : callers) socket->join_worker();
    for (auto& socket : callees) socket->join_worker();
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet
