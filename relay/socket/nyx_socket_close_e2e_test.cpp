// A socket dropped right after a write: every byte a write took reaches the
// peer before the close, on a direct route whose marker exchange has not
// ended yet (the owner's writes are held then) and on one that settled.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::wait_event;

// The frames `socket` delivered before its close message; -1 when the
// close does not come.
int frames_before_close(nyx_socket_t& socket, std::string& joined) {
  if (!wait_event(&socket, "close_msg_t", 3000)) return -1;
  std::vector<fiber::msg_ref_t> kept;
  int frames = 0;
  test::owner_events(&socket, &kept);
  for (const fiber::msg_ref_t& msg : kept) {
    if (!fiber::msg_cast<packet_endpoint_t::data_msg_t>(msg)) continue;
    joined += test::payload_text(msg);
    ++frames;
  }
  return frames;
}

TEST(nyx_socket_close_e2e, bytes_written_just_before_the_owner_drops_the_socket_arrive_first) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t&) {
    client_t a(text), b(text);
    b.manager->start_listening();
    ASSERT_TRUE(poll_until([&] { return b.manager->listening().is_active(false); }));
    nyx_socket_ref_t listening = b.listening_socket();
    const net_address_t target(test::loopback_v4, b.manager->listen_port());
    struct case_t {
      const char* name;
      bool settled;  // the marker exchange ended before the writes
    };
    for (const case_t& c :
         {case_t{"held by the pending switch", false}, case_t{"after the switch", true}}) {
      SCOPED_TRACE(c.name);
      for (int round = 0; round < 4; ++round) {
        nyx_socket_ref_t caller = a.socket();
        caller->connect(target, 0);
        ASSERT_TRUE(wait_event(listening.get(), "accept_msg_t"));
        nyx_socket_ref_t callee = b.socket();
        ASSERT_TRUE(callee->start_accept(*listening));
        ASSERT_TRUE(wait_event(caller.get(), "connect_msg_t"));
        if (c.settled) {
          ASSERT_TRUE(poll_until([&] {
            return caller->route_kind() == nyx_socket_t::route_direct && !caller->switching();
          }));
        }
        std::string sent;
        for (int f = 0; f < 3; ++f) {
          const std::string frame = std::string(c.name) + " " + std::to_string(round) + "/" +
                                    std::to_string(f) + std::string(5000 * f, 'x');
          caller->write_framed_packet(frame.data(), static_cast<std::uint32_t>(frame.size()));
          sent += frame;
        }
        caller.reset();  // the destructor ends the worker at once
        std::string received;
        EXPECT_EQ(frames_before_close(*callee, received), 3) << "round " << round;
        EXPECT_TRUE(received == sent) << "round " << round;
        callee->join_worker();
      }
    }
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet
