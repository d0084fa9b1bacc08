// The packet connection core over an in-memory link: request ids, waits
// and their results, queued packets and requests at connect, disconnects,
// listeners, echo answers, attachments and tag routing.

#include "relay/vconn/packet_conn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/wire/wire_test_util.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "fiber/test_helpers.h"
#include "net/net_test_util.h"
#include "net/packet_channel_test_util.h"
#include "net/packets/relay_requests.h"
#include "relay/vconn/packet_conn_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;
using test::pipe_ref_t;
using test::pipe_stream_t;
using test::test_conn_t;

constexpr std::uint32_t wait_ms = 5000;

using conn_ref_t = base::auto_acquire_t<test_conn_t>;

// The far end of the link, read frame by frame on the test fiber.
struct far_end_t {
  explicit far_end_t(const pipe_ref_t& pipe) : stream(new packet_stream_t(framing_u16)) {
    stream->set_base_stream(pipe);
  }
  bytes_t next() {
    base::auto_blob_t payload;
    if (!result_is_success(stream->read_packet(payload, base::deadline_t::starting_now(wait_ms))))
      return bytes_t{0xEE};
    return bytes_t(payload.data(), payload.data() + payload.size());
  }
  bool quiet(std::uint32_t ms = 50) {
    base::auto_blob_t payload;
    return stream->read_packet(payload, base::deadline_t::starting_now(ms)) ==
           result_t::from_result_code(result_timeout);
  }
  void send(const bytes_t& frame) {
    stream->write_packet(frame.data(), static_cast<std::uint32_t>(frame.size()));
  }
  packet_stream_ref_t stream;
};

// A connection and the far end of a link it has brought up.
struct linked_t {
  conn_ref_t conn{new test_conn_t};
  pipe_ref_t near;
  pipe_ref_t far_pipe;
  std::unique_ptr<far_end_t> far;

  linked_t() { conn->start(); }
  void up() {
    pipe_stream_t::make_pair(near, far_pipe);
    far = std::make_unique<far_end_t>(far_pipe);
    conn->link_up(near);
    wait_for_state(packet_conn_t::state_connected);
  }
  void wait_for_state(std::int32_t state) {
    for (int i = 0; i < 200 && conn->state() != state; ++i) fiber::sleep(1);
    EXPECT_EQ(conn->state(), state);
  }
};

bytes_t request_15(std::uint32_t id) {
  bytes_t out = hex("0000 15 00");
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(id >> shift));
  const bytes_t rest = hex("00000007 00000009");
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

bytes_t reply_16(std::uint32_t id, std::uint8_t code) {
  bytes_t out = hex("0000 16 00");
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(id >> shift));
  out.push_back(code);
  return out;
}

base::auto_acquire_t<packet_15_t> new_request() {
  return base::auto_acquire_t<packet_15_t>(new packet_15_t(7, 9));
}

TEST(packet_conn, request_ids_start_at_1_and_skip_0) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    conn_ref_t conn(new test_conn_t);
    auto request = new_request();
    EXPECT_EQ(conn->post_request(request), 1u);
    EXPECT_EQ(request->request_id, 1u);
    EXPECT_EQ(conn->post_request(new_request()), 2u);
    conn->set_request_counter(0xFFFFFFFF);
    EXPECT_EQ(conn->post_request(new_request()), 0xFFFFFFFFu);
    EXPECT_EQ(conn->post_request(new_request()), 1u);
  });
}

TEST(packet_conn, wait_gets_reply_and_keeps_other_messages_in_order) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    conn_ref_t conn(new test_conn_t);
    conn->start();
    pipe_ref_t near;
    pipe_ref_t far_pipe;
    pipe_stream_t::make_pair(near, far_pipe);
    far_pipe->detach();
    fiber::fiber_t* self = fiber::current();
    fiber::fiber_ref_t peer = fiber::spawn_child(&scheduler, [&] {
      far_pipe->attach();
      far_end_t far(far_pipe);
      EXPECT_EQ(far.next(), request_15(1));
      fiber::post(self, fiber::test::tag("a"));
      fiber::post(self, fiber::test::tag("b"));
      far.send(reply_16(1, 23));
      far.quiet();
    });
    conn->link_up(near);
    packet_ref_t reply;
    const result_t result =
        conn->send_request_and_wait(new_request(), reply, base::auto_blob_t(), wait_ms);
    EXPECT_EQ(result, result_t::from_tqnet_code(tqnet_not_found));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id(), 0x16);
    peer->join();
    std::vector<std::string> seen;
    for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
      if (fiber::msg_cast<fiber::test::tag_msg_t>(m)) seen.push_back(fiber::test::tag_of(m));
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  });
}

TEST(packet_conn, wait_results_for_timeout_quit_and_close) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    linked_t link;
    link.up();
    packet_ref_t reply;
    EXPECT_EQ(link.conn->send_request_and_wait(new_request(), reply, base::auto_blob_t(), 30),
              result_t::from_result_code(result_timeout));
    EXPECT_EQ(link.conn->pending_count(), 0u);
    // A late reply finds nobody and is dropped.
    link.far->send(reply_16(1, 1));

    result_t quit_result;
    fiber::fiber_ref_t waiter = fiber::spawn_child(&scheduler, [&] {
      packet_ref_t r;
      quit_result = link.conn->send_request_and_wait(new_request(), r, base::auto_blob_t(), 0);
    });
    fiber::sleep(10);
    waiter->join();
    EXPECT_EQ(quit_result, result_t::from_result_code(result_quit));

    result_t closed_result;
    fiber::fiber_ref_t closer = fiber::spawn_child(&scheduler, [&] {
      packet_ref_t r;
      closed_result = link.conn->send_request_and_wait(new_request(), r, base::auto_blob_t(), 0);
    });
    fiber::sleep(10);
    link.conn->link_down(result_t::from_result_code(result_closed), true);
    link.wait_for_state(packet_conn_t::state_closed);
    fiber::sleep(5);
    EXPECT_EQ(closed_result, result_t::from_result_code(result_closed));
    closer->join();
    // Closed for good: the close result at once.
    EXPECT_EQ(link.conn->send_request_and_wait(new_request(), reply, base::auto_blob_t(), 0),
              result_t::from_result_code(result_closed));
    // And a posted request is answered at once too.
    const std::uint32_t id = link.conn->post_request(new_request());
    fiber::msg_ref_t answer = test::receive_matching(
        [](const fiber::msg_ref_t& m) {
          return fiber::msg_cast<packet_conn_t::request_error_msg_t>(m) != nullptr;
        },
        wait_ms);
    auto* error = fiber::msg_cast<packet_conn_t::request_error_msg_t>(answer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->id, id);
    EXPECT_EQ(error->result, result_t::from_result_code(result_closed));
  });
}

TEST(packet_conn, queued_packets_go_before_waiting_requests_and_nothing_is_resent) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    linked_t link;
    // State 0: both wait for the link.
    link.conn->post_request(new_request());
    link.conn->queue_packet(packet_ref_t(new packet_31_t(5, "q")));
    EXPECT_FALSE(link.conn->send_packet(packet_ref_t(new packet_31_t(6, "x"))));
    link.up();
    EXPECT_EQ(link.far->next(), hex("0000 31 00 00000005 00000000 00000001 71"));
    EXPECT_EQ(link.far->next(), request_15(1));
    // The link drops: the waiter hears of it, nothing goes out again.
    link.conn->link_down(result_t::from_result_code(result_closed), false);
    link.wait_for_state(packet_conn_t::state_disconnected);
    fiber::msg_ref_t answer = test::receive_matching([](const fiber::msg_ref_t& m) {
      return fiber::msg_cast<packet_conn_t::request_error_msg_t>(m) != nullptr;
    });
    ASSERT_TRUE(answer);
    EXPECT_EQ(fiber::msg_cast<packet_conn_t::request_error_msg_t>(answer)->result,
              result_t::from_result_code(result_closed));
    link.up();
    EXPECT_TRUE(link.far->quiet());
  });
}

TEST(packet_conn, listeners_follow_the_state) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    linked_t link;
    fiber::fiber_ref_t self(fiber::current());
    link.conn->add_listener(self);
    link.conn->add_listener(self);
    auto count = [&](auto probe) {
      int n = 0;
      for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
        if (probe(m)) ++n;
      return n;
    };
    EXPECT_EQ(count([](const fiber::msg_ref_t&) { return true; }), 0);
    link.up();
    EXPECT_EQ(count([](const fiber::msg_ref_t& m) {
                return fiber::msg_cast<packet_conn_t::connect_msg_t>(m) != nullptr;
              }),
              2);
    link.conn->link_down(result_t::from_result_code(result_closed), false);
    link.wait_for_state(packet_conn_t::state_disconnected);
    // Purge drops this connection's notifications from the queue.
    link.conn->remove_listener(self, true);
    EXPECT_EQ(count([](const fiber::msg_ref_t& m) {
                return fiber::msg_cast<packet_conn_t::conn_event_msg_t>(m) != nullptr;
              }),
              0);
    link.up();
    link.conn->link_down(result_t::from_result_code(result_terminated), true);
    link.wait_for_state(packet_conn_t::state_closed);
    EXPECT_EQ(count([](const fiber::msg_ref_t& m) {
                return fiber::msg_cast<packet_conn_t::close_msg_t>(m) != nullptr;
              }),
              1);
    link.conn->add_listener(self);
    fiber::msg_ref_t m = self->pop_message(false);
    auto* closed = fiber::msg_cast<packet_conn_t::close_msg_t>(m);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->result, result_t::from_result_code(result_terminated));
  });
}

// Mailboxes link messages through the messages themselves, so every
// listener must get a message object of its own.
TEST(packet_conn, each_listener_gets_its_own_notification) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    linked_t link;
    fiber::fiber_ref_t self(fiber::current());
    std::vector<fiber::msg_ref_t> other_seen;
    bool other_done = false;
    fiber::fiber_ref_t other = fiber::spawn_child(&scheduler, [&] {
      for (int i = 0; i < 2; ++i) other_seen.push_back(fiber::receive(false));
      other_done = true;
    });
    link.conn->add_listener(self);
    link.conn->add_listener(other);
    link.up();
    link.conn->link_down(result_t::from_result_code(result_terminated), true);
    link.wait_for_state(packet_conn_t::state_closed);
    std::vector<fiber::msg_ref_t> seen;
    for (fiber::msg_ref_t m = self->pop_message(false); m; m = self->pop_message(false))
      if (fiber::msg_cast<packet_conn_t::conn_event_msg_t>(m)) seen.push_back(m);
    other->join();
    ASSERT_TRUE(other_done);
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(other_seen.size(), 2u);
    EXPECT_TRUE(fiber::msg_cast<packet_conn_t::connect_msg_t>(other_seen[0]));
    EXPECT_TRUE(fiber::msg_cast<packet_conn_t::close_msg_t>(other_seen[1]));
    for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(seen[i].get(), other_seen[i].get());
  });
}

TEST(packet_conn, echo_answers_by_flags) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    linked_t link;
    link.up();
    struct case_t {
      const char* flags;
      const char* answer;  // empty: none
    } cases[] = {{"0001", "0002"}, {"0005", ""}, {"0002", ""}, {"0009", "000a"}};
    for (const case_t& c : cases) {
      link.far->send(hex(std::string("0000 11 00 00000042 ") + c.flags + " 00000001 7a"));
      if (*c.answer)
        EXPECT_EQ(link.far->next(),
                  hex(std::string("0000 11 00 00000042 ") + c.answer + " 00000001 7a"))
            << c.flags;
      else
        EXPECT_TRUE(link.far->quiet()) << c.flags;
    }
  });
}

TEST(packet_conn, attachment_only_for_attachment_types) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    linked_t link;
    link.up();
    const base::auto_blob_t attachment("AT", 2);
    auto key_request = base::auto_acquire_t<packet_23_t>(new packet_23_t);
    EXPECT_TRUE(link.conn->send_packet(packet_ref_t(key_request), attachment));
    const bytes_t prefixed = link.far->next();
    ASSERT_GT(prefixed.size(), 20u);
    EXPECT_EQ(bytes_t(prefixed.begin(), prefixed.begin() + 20),
              hex("0000 ff 23 0000000000000001 00000002 4154 0000"));
    EXPECT_EQ(prefixed[20], 0x23);
    EXPECT_TRUE(link.conn->send_packet(packet_ref_t(new packet_27_t(3)), attachment));
    EXPECT_EQ(link.far->next(), hex("0000 27 00 00000000 0000000000000003"));
    EXPECT_TRUE(link.conn->is_attachment_type(0x23));
    EXPECT_FALSE(link.conn->is_attachment_type(0x05));
  });
}

class routing_t : public vconn_routing_t {
 public:
  using vconn_routing_t::set_cleanup_fiber;
  using vconn_routing_t::set_next_id;
};

TEST(packet_conn, tagged_frames_reach_their_receiver_and_close_asks_for_cleanup) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    routing_t routing;
    routing.set_cleanup_fiber(fiber::fiber_ref_t(fiber::current()));
    tag_scope_t tag(&routing);
    EXPECT_EQ(tag.tag(), 10);
    linked_t link;
    link.conn = new test_conn_t(&routing);
    link.conn->start();
    link.up();
    link.far->send(hex("000a 6869"));
    link.far->send(hex("0063 6869"));  // nobody holds tag 99
    fiber::msg_ref_t m = test::receive_matching([](const fiber::msg_ref_t& msg) {
      return fiber::msg_cast<packet_conn_t::recv_msg_t>(msg) != nullptr;
    });
    auto* received = fiber::msg_cast<packet_conn_t::recv_msg_t>(m);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->tag, 10);
    EXPECT_EQ(received->data.size(), 2u);
    EXPECT_TRUE(link.conn->send_blob(10, 0, base::auto_blob_t("yo", 2)));
    EXPECT_EQ(link.far->next(), hex("000a 796f"));
    link.conn->link_down(result_t::from_result_code(result_closed), true);
    EXPECT_TRUE(test::receive_matching([](const fiber::msg_ref_t& msg) {
      return fiber::msg_cast<vconn_routing_t::force_cleanup_msg_t>(msg) != nullptr;
    }));
  });
}

// Pieces reach an idle link's stream at once, as the frame of their joined
// bytes; behind a send still queued for the actor they queue too, so the
// frames keep their order.
TEST(packet_conn, tagged_pieces_go_straight_to_an_idle_link_and_queue_behind_posted_sends) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    linked_t link;
    const byte_piece_t pieces[3] = {{"\x01", 1}, {"hi", 2}, {"yo", 2}};
    EXPECT_FALSE(link.conn->send_tagged_pieces(10, pieces, 3));  // no link yet
    link.up();
    fiber::fiber_t* actor = link.conn->actor_fiber();
    for (int i = 0; i < 200 && actor->has_messages(); ++i) fiber::sleep(1);
    ASSERT_FALSE(actor->has_messages());
    packet_stream_t* stream = link.conn->channel()->stream();
    // What the stream took: still in its buffer, or written through to the
    // base already (an idle stream writes at once).
    auto taken = [&] { return stream->pending_bytes() + link.near->bytes_sent(); };
    const std::uint64_t before = taken();
    EXPECT_TRUE(link.conn->send_tagged_pieces(10, pieces, 3));
    EXPECT_FALSE(actor->has_messages());
    EXPECT_EQ(taken(), before + 9);

    EXPECT_TRUE(link.conn->send_tagged_blob(11, base::auto_blob_t("ab", 2)));
    EXPECT_TRUE(link.conn->send_tagged_pieces(12, pieces + 1, 2));
    EXPECT_EQ(taken(), before + 9);
    // A connection that takes no pieces of its own joins them for send_blob.
    EXPECT_TRUE(link.conn->send_pieces(13, 0, pieces, 3));
    EXPECT_FALSE(link.conn->send_tagged_pieces(14, pieces, packet_channel_t::max_raw_pieces + 1));

    EXPECT_EQ(link.far->next(), hex("000a 01 6869 796f"));
    EXPECT_EQ(link.far->next(), hex("000b 6162"));
    EXPECT_EQ(link.far->next(), hex("000c 6869 796f"));
    EXPECT_EQ(link.far->next(), hex("000d 01 6869 796f"));
    EXPECT_TRUE(link.far->quiet());
    link.conn->link_down(result_t::from_result_code(result_closed), true);
    link.wait_for_state(packet_conn_t::state_closed);
    EXPECT_FALSE(link.conn->send_tagged_pieces(10, pieces, 3));
  });
}

TEST(vconn_routing, ids_from_10_skip_registered_and_wrap) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    routing_t routing;
    const fiber::fiber_ref_t self(fiber::current());
    {
      tag_scope_t a(&routing);
      tag_scope_t b(&routing);
      EXPECT_EQ(a.tag(), 10);
      EXPECT_EQ(b.tag(), 11);
      EXPECT_EQ(routing.find_tag_receiver(11).get(), fiber::current());
      EXPECT_FALSE(routing.find_tag_receiver(12));
    }
    // Freed, but the search goes on upwards and skips registered ids.
    routing.set_tag_receiver(13, self);
    tag_scope_t c(&routing);
    tag_scope_t d(&routing);
    EXPECT_EQ(c.tag(), 12);
    EXPECT_EQ(d.tag(), 14);
    // After 65535 the search continues at 10, skipping what is held.
    routing.set_tag_receiver(65535, self);
    routing.set_tag_receiver(10, self);
    routing.set_next_id(65534);
    tag_scope_t e(&routing);
    tag_scope_t f(&routing);
    EXPECT_EQ(e.tag(), 65534);
    EXPECT_EQ(f.tag(), 11);
    // One entry per id: a second set replaces the fiber.
    routing.set_tag_receiver(11, fiber::fiber_ref_t());
    EXPECT_FALSE(routing.find_tag_receiver(11));

    listener_scope_t first(&routing);
    EXPECT_TRUE(first.claimed());
    {
      listener_scope_t second(&routing);
      EXPECT_FALSE(second.claimed());
    }
    EXPECT_EQ(routing.incoming_listener().get(), fiber::current());
  });
}

}  // namespace
}  // namespace tqnet
