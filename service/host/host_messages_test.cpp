#include <gtest/gtest.h>

#include <algorithm>

#include "fiber/test_helpers.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/records/permission.h"
#include "relay/socket/nyx_socket.h"
#include "relay/vconn/send_buffer.h"
#include "service/host/host_test_util.h"
#include "service/host/real_links.h"

namespace app {
namespace {

struct rig_t {
  test::memory_store_t store;
  test::fake_services_t services;
  test::fake_steps_t steps;
  test::fake_peer_link_t peer;
  test::fake_process_link_t process;
  std::unique_ptr<session_host_t> host;

  explicit rig_t(std::int32_t kind) {
    services.store = &store.store;
    host = std::make_unique<session_host_t>(services, steps, host_request_t{});
    host->bind(kind, &peer, &process);
  }
};

// What the host's fiber has queued, by class name.
std::vector<std::string> queued() { return fiber::test::drain_mailbox(fiber::current()); }

TEST(host_messages, send_packet_goes_to_the_process_for_recordings_and_to_the_peer_otherwise) {
  fiber::test::run_in_fiber([] {
    for (std::int32_t kind : {session_kind_recording, session_kind_incoming}) {
      rig_t r(kind);
      base::auto_acquire_t<tqnet::packet_t> packet(new session_packet_4d_t(7));
      r.host->post_send_packet(packet);
      fiber::msg_ref_t msg = fiber::current()->pop_message(false);
      auto* send = fiber::msg_cast<send_packet_msg_t>(msg);
      ASSERT_TRUE(send);
      r.host->route_send_packet(*send);
      if (kind == session_kind_recording) {
        EXPECT_EQ(test::ids_of(r.process.sent), (std::vector<std::uint8_t>{0x4d}));
        EXPECT_TRUE(r.peer.pushed.empty());
      } else {
        ASSERT_EQ(r.peer.pushed.size(), 1u);
        EXPECT_EQ(r.peer.pushed[0].id(), 0x4d);
        EXPECT_EQ(r.peer.pushed[0].queue, 3u);
        EXPECT_TRUE(r.process.sent.empty());
      }
    }
  });
}

TEST(host_messages, forward_posts_the_envelope_to_the_hosts_fiber) {
  fiber::test::run_in_fiber([] {
    rig_t r(session_kind_incoming);
    envelope_ref_t envelope(new channel_envelope_packet_t());
    r.host->post_forward(envelope);
    fiber::msg_ref_t msg = fiber::current()->pop_message(false);
    auto* forward = fiber::msg_cast<forward_msg_t>(msg);
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->envelope.get(), envelope.get());
  });
}

TEST(host_messages, clipboard_is_posted_only_as_the_sessions_permissions_allow) {
  fiber::test::run_in_fiber([] {
    struct case_t {
      const char* name;
      bool reported;       // the session process reported its permissions
      int entry;           // -1 none, 0 denied, 1 allowed
      std::uint32_t bits;  // the host's clipboard bits
      bool text_posted;
    };
    const case_t cases[] = {
        {"nothing reported yet", false, -1, 3, false}, {"allowed entry", true, 1, 0, true},
        {"denied entry, bit set", true, 0, 3, false},  {"no entry, bit set", true, -1, 1, true},
        {"no entry, bit clear", true, -1, 2, false},
    };
    for (const case_t& c : cases) {
      rig_t r(session_kind_incoming);
      if (c.reported) {
        base::auto_acquire_t<session_permissions_packet_t> perms(
            new session_permissions_packet_t());
        if (c.entry >= 0) {
          perms->set(permission_clipboard, c.entry ? permission_allowed : 0);
          perms->set(permission_clipboard_files, c.entry ? permission_allowed : 0);
        }
        r.host->set_requested_permissions(perms);
      }
      r.host->set_clipboard_bits(c.bits);
      base::auto_acquire_t<tqnet::packet_t> text(new session_packet_4d_t(1));
      EXPECT_EQ(r.host->post_clipboard_text(text), c.text_posted) << c.name;
      const bool files_expected = c.reported && (c.entry >= 0 ? c.entry == 1 : (c.bits & 2) != 0);
      EXPECT_EQ(r.host->post_clipboard_files(text), files_expected) << c.name;
      const std::size_t posts = queued().size();
      EXPECT_EQ(posts, std::size_t(c.text_posted) + std::size_t(files_expected)) << c.name;
    }
  });
}

bool has_type(const std::vector<std::pair<std::uint8_t, bool>>& types, std::uint8_t id, bool raw) {
  return std::find(types.begin(), types.end(), std::make_pair(id, raw)) != types.end();
}

TEST(host_messages, packet_types_follow_the_session_kind) {
  fiber::test::run_in_fiber([] {
    {
      rig_t r(session_kind_incoming);
      r.host->register_packet_types(true);
      EXPECT_EQ(r.process.types.size(), 23u);
      EXPECT_EQ(std::count(r.process.types.begin(), r.process.types.end(), 0x7b), 0);
      EXPECT_EQ(r.peer.types.size(), 18u);
      EXPECT_TRUE(has_type(r.peer.types, 0x06, true));
      EXPECT_TRUE(has_type(r.peer.types, 0x4f, false));
      EXPECT_TRUE(has_type(r.peer.types, 0x28, false));
      EXPECT_FALSE(has_type(r.peer.types, 0x32, false));
    }
    {
      rig_t r(session_kind_recording);
      r.host->register_packet_types(false);
      EXPECT_EQ(r.process.types.back(), 0x7b);
      EXPECT_FALSE(has_type(r.peer.types, 0x28, false));
    }
    {
      rig_t r(session_kind_playback);
      r.host->register_packet_types(false);
      EXPECT_EQ(r.process.types.size(), 13u);
      EXPECT_EQ(std::count(r.process.types.begin(), r.process.types.end(), 0x2b), 1);
      EXPECT_TRUE(r.peer.types.empty());
    }
  });
}

TEST(host_messages, a_permission_report_reaches_the_host_decoded_and_raw) {
  fiber::test::run_in_fiber([] {
    test::fake_endpoint_t endpoint;
    tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(&endpoint, true));
    rig_t r(session_kind_incoming);
    // The real send buffer's table, filled the way the host fills it.
    for (const std::uint8_t id : {0x06, 0x4d}) {
      const service_packet_type_t* type =
          find_service_packet_type(service_link_t::peer_connection, id);
      ASSERT_TRUE(type);
      buffer->add_packet_type(type->id, type->decoder(), type->factory, id == 0x06);
    }
    // One frame, queue 4: {u8 queue, varint L, {varint E, E bytes}...}.
    const test::sent_packet_t report = test::sent_of(permission_notice_packet_t(2, 9), 0);
    const test::sent_packet_t other = test::sent_of(session_packet_4d_t(5), 0);
    std::vector<std::uint8_t> frame{4, 0};
    for (const auto* p : {&report, &other}) {
      frame.push_back(static_cast<std::uint8_t>(p->bytes.size()));
      frame.insert(frame.end(), p->bytes.begin(), p->bytes.end());
    }
    frame[1] = static_cast<std::uint8_t>(frame.size() - 2);
    fiber::post(
        fiber::current(),
        fiber::msg_ref_t(new tqnet::packet_endpoint_t::data_msg_t(
            &endpoint, base::auto_blob_t(frame.data(), static_cast<std::uint32_t>(frame.size())))));
    std::vector<fiber::msg_ref_t> got;
    for (fiber::msg_ref_t m = fiber::current()->pop_message(true); m;
         m = fiber::current()->pop_message(true)) {
      got.push_back(m);
    }
    ASSERT_EQ(got.size(), 3u);
    auto decoded = tqnet::packet_from<permission_notice_packet_t>(got[0], buffer.get());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->state, 9u);
    EXPECT_EQ(fiber::msg_cast<tqnet::packet_msg_t<permission_notice_packet_t>>(got[0])->second_word,
              4);
    auto* raw = fiber::msg_cast<tqnet::blob_msg_t>(got[1]);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->queue, 4);
    EXPECT_EQ(
        std::vector<std::uint8_t>(raw->payload.data(), raw->payload.data() + raw->payload.size()),
        report.bytes);
    EXPECT_TRUE(tqnet::packet_from<session_packet_4d_t>(got[2], buffer.get()));
  });
}

}  // namespace
}  // namespace app
