// The switch to direct end to end: two clients with their own connection
// managers at one test relay. The caller asks for a direct connection; both
// sockets start on the relay tunnel, their managed connections punch a link
// over loopback, and each socket moves to it with the marker exchange and
// tells the relay with a control packet. Counter streams written without
// pause in both directions across the switch arrive whole and in order.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <map>
#include <string>

#include "relay/socket/nyx_socket_clients_test_util.h"

namespace tqnet {
namespace {

using client_t = test::socket_client_t;
using test::poll_until;
using test::switched;
using test::wait_event;

constexpr std::uint32_t words_per_frame = 256;

// Writes frames of consecutive 32-bit words.
struct counter_writer_t {
  std::uint32_t next = 0;
  std::uint32_t frames = 0;
  void write(nyx_socket_t& socket) {
    std::uint32_t words[words_per_frame];
    for (std::uint32_t& w : words) w = next++;
    socket.write_framed_packet(words, sizeof words);
    ++frames;
  }
};

// Checks that frames carry the words in order, each once.
struct counter_reader_t {
  std::uint32_t next = 0;
  std::uint32_t frames = 0;
  std::uint32_t bad = 0;
  void take(const base::auto_blob_t& data) {
    ++frames;
    if (data.size() != words_per_frame * 4) {
      ++bad;
      return;
    }
    for (std::uint32_t i = 0; i < words_per_frame; ++i) {
      std::uint32_t value = 0;
      std::memcpy(&value, data.data() + 4 * i, 4);
      bad += value != next++;
    }
  }
};

TEST(nyx_socket_switch, counter_streams_cross_the_switch_to_a_punched_link_whole_and_in_order) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  // Tag and marker of every data frame are enough to follow the switch.
  relay.set_data_recording(true, 3);
  const std::string text = test::settings_of(relay);
  test::run_test([&](fiber::scheduler_t& scheduler) {
    client_t a(text), b(text);
    ASSERT_TRUE(poll_until([&] { return a.registered() && b.registered(); }));
    nyx_socket_ref_t listening = b.listening_socket();
    test::connected_pair_t pair = test::connect_pair(a, b, *listening, net_address_t(b.id()), 0x01);
    ASSERT_TRUE(pair.caller);
    nyx_socket_ref_t caller = pair.caller, callee = pair.callee;
    EXPECT_EQ(caller->connection_flags() & 0x01, 0x01);
    EXPECT_EQ(callee->connection_flags() & 0x01, 0x01);

    // Both streams start on the tunnel and go on, a frame each way every
    // millisecond, until well after both sockets have switched.
    counter_writer_t to_callee, to_caller;
    bool writing = true;
    std::uint32_t frames_on_tunnel = 0;
    fiber::fiber_t* reader = fiber::current();
    fiber::fiber_ref_t writer = fiber::spawn_child(&scheduler, [&] {
      std::uint32_t after_switch = 0;
      for (std::uint32_t round = 0; round < 20000 && after_switch < 300; ++round) {
        if (caller->route_kind() == nyx_socket_t::route_relay) ++frames_on_tunnel;
        to_callee.write(*caller);
        to_caller.write(*callee);
        if (switched(*caller) && switched(*callee)) ++after_switch;
        fiber::sleep(1);
      }
      writing = false;
      // The reader may have everything already: wake it.
      fiber::post(reader, fiber::msg_ref_t(new fiber::test::tag_msg_t("written")));
    });
    counter_reader_t at_callee, at_caller;
    fiber::timer_t limit;
    limit.start(30000);
    while (writing || at_callee.frames < to_callee.frames || at_caller.frames < to_caller.frames) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&limit, msg)) break;
      auto* data = fiber::msg_cast<packet_endpoint_t::data_msg_t>(msg);
      if (data && data->endpoint() == callee.get())
        at_callee.take(data->data);
      else if (data && data->endpoint() == caller.get())
        at_caller.take(data->data);
      else
        test::inbox().push_back(msg);
    }
    writer->join();
    EXPECT_TRUE(switched(*caller));
    EXPECT_TRUE(switched(*callee));
    EXPECT_GT(frames_on_tunnel, 0u);
    EXPECT_EQ(at_callee.frames, to_callee.frames);
    EXPECT_EQ(at_caller.frames, to_caller.frames);
    EXPECT_EQ(at_callee.bad, 0u);
    EXPECT_EQ(at_caller.bad, 0u);
    EXPECT_EQ(at_callee.next, to_callee.next);
    EXPECT_EQ(at_caller.next, to_caller.next);

    // On the tunnel each client sent one switch marker, no data after it
    // and one control packet of kind 1; the answer to the peer's marker
    // goes on the answering end's own active route, the tunnel only when
    // that end has not switched yet.
    const std::vector<::testing::client_record_t> clients = relay.clients();
    std::map<std::uint32_t, std::uint32_t> link_of;
    for (const auto& client : clients) link_of[client.id] = client.link;
    for (std::uint32_t id : {a.id(), b.id()}) {
      std::uint32_t markers = 0, answers = 0, data_after_marker = 0, controls = 0;
      for (const ::testing::frame_record_t& frame : relay.frames()) {
        if (frame.link != link_of[id]) continue;
        if (frame.tag == 0) {
          // {tag 0, 0x0F, revision, u16 sender id, u16 kind}
          controls += frame.type == 0x0F && frame.raw.size() >= 8 && frame.raw[6] == 0 &&
                      frame.raw[7] == 0x01;
          continue;
        }
        if (frame.raw.size() < 3) continue;
        markers += frame.raw[2] == nyx_socket_t::marker_switch;
        answers += frame.raw[2] == nyx_socket_t::marker_switch_ack;
        data_after_marker += markers > 0 && frame.raw[2] == nyx_socket_t::marker_data;
      }
      EXPECT_EQ(markers, 1u) << id;
      EXPECT_LE(answers, 1u) << id;
      EXPECT_EQ(data_after_marker, 0u) << id;
      EXPECT_EQ(controls, 1u) << id;
    }

    // The caller quits: the callee hears it and its loop goes on until quit.
    caller->join_worker();
    EXPECT_TRUE(wait_event(callee.get(), "close_msg_t"));
    callee->join_worker();
    listening->join_worker();
  });
}

}  // namespace
}  // namespace tqnet
