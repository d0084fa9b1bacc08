// Subscribers of the relay connection's events: connect state, single
// targets, server notifications by kind and inner packet type, handlers,
// filters and the connectivity level.

#include "relay/link/relay_events.h"

#include <gtest/gtest.h>

#include <vector>

#include "fiber/scheduler.h"
#include "net/net_test_util.h"

namespace tqnet {
namespace {

class inner_packet_t : public packet_t {
 public:
  explicit inner_packet_t(std::uint8_t id) : packet_t(static_cast<std::uint16_t>(id << 8)) {}
  void write_fields(base::prot::data_writer_t&) const override {}
};

base::auto_acquire_t<packet_2e_t> notification(std::uint32_t kind, std::uint8_t inner_type) {
  base::auto_acquire_t<base::acquirable_t> inner;
  if (inner_type) inner = base::auto_acquire_t<base::acquirable_t>(new inner_packet_t(inner_type));
  base::auto_acquire_t<packet_2e_t> packet(new packet_2e_t(inner));
  packet->kind = kind;
  return packet;
}

// The messages of type T now in the current fiber's queue (others dropped).
template <class T>
std::vector<fiber::msg_ref_t> drain() {
  std::vector<fiber::msg_ref_t> found;
  fiber::fiber_t* self = fiber::current();
  while (self->has_messages()) {
    fiber::msg_ref_t msg = self->pop_message(false);
    if (fiber::msg_cast<T>(msg)) found.push_back(msg);
  }
  return found;
}

TEST(relay_events, connect_state_subscribers_get_the_current_state_first) {
  test::run_on_fiber([](fiber::scheduler_t& scheduler) {
    relay_events_t events(nullptr);
    connect_state_t state;
    state.state = connect_state_t::state_connecting;
    events.subscribe_connect_state(state);
    events.subscribe_connect_state(state);
    events.unsubscribe_connect_state();
    state.state = connect_state_t::state_connected;
    events.publish_connect_state(state);
    auto got = drain<connect_state_changed_msg_t>();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(fiber::msg_cast<connect_state_changed_msg_t>(got[0])->state.state,
              connect_state_t::state_connecting);
    EXPECT_EQ(fiber::msg_cast<connect_state_changed_msg_t>(got[2])->state.state,
              connect_state_t::state_connected);
    EXPECT_TRUE(fiber::msg_cast<relay_event_msg_t>(got[2]));

    // A fiber that ends subscribed is dropped, not left dangling.
    fiber::fiber_ref_t other =
        fiber::spawn_child(&scheduler, [&] { events.subscribe_connect_state(state); });
    other->join();
    EXPECT_EQ(events.connect_state_subscribers(), 2u);
    other.reset();
    events.publish_connect_state(state);
    EXPECT_EQ(events.connect_state_subscribers(), 1u);
    events.unsubscribe_connect_state();
    events.unsubscribe_connect_state();  // absent: nothing
    EXPECT_EQ(events.connect_state_subscribers(), 0u);
    drain<connect_state_changed_msg_t>();
  });
}

TEST(relay_events, single_targets_drop_events_while_unset) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    relay_events_t events(nullptr);
    base::auto_acquire_t<packet_3a_t> packet(new packet_3a_t);
    events.post_client_notification(packet);
    events.post_wake_request({});
    events.set_client_notification_target(fiber::fiber_ref_t(fiber::current()));
    EXPECT_TRUE(drain<client_notification_msg_t>().empty());  // not replayed
    events.post_client_notification(packet);
    auto got = drain<client_notification_msg_t>();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(fiber::msg_cast<client_notification_msg_t>(got[0])->packet.get(), packet.get());
    events.set_client_notification_target(fiber::fiber_ref_t());
    events.post_client_notification(packet);
    EXPECT_TRUE(drain<client_notification_msg_t>().empty());
  });
}

TEST(relay_events, server_notifications_match_kind_and_inner_packet_type) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    relay_events_t events(nullptr);
    const fiber::fiber_ref_t self(fiber::current());
    const struct {
      std::uint32_t kind;
      std::uint8_t inner;
      std::size_t delivered;  // to {kind 2 any} x2, {kind 2, 0x3d}, {kind 1}
    } cases[] = {
        {2, 0x3d, 3},  // both kind-2 entries of any type and the 0x3d one
        {2, 0x22, 2},  // not the 0x3d one
        {2, 0, 2},     // the relay's own kind 2 carries nothing inside
        {1, 0, 1},    {3, 0, 0},
    };
    events.subscribe_notifications(self, 2);
    events.subscribe_notifications(self, 2);
    events.subscribe_packet_notifications(self, 0x3d);
    events.subscribe_notifications(self, 1);
    for (const auto& c : cases) {
      events.dispatch_server_notification(notification(c.kind, c.inner));
      EXPECT_EQ(drain<server_notification_msg_t>().size(), c.delivered)
          << c.kind << " " << unsigned{c.inner};
    }
    // One unsubscribe removes both kind-2 entries but keeps the 0x3d one.
    events.unsubscribe_notifications(self, 2);
    events.dispatch_server_notification(notification(2, 0x3d));
    EXPECT_EQ(drain<server_notification_msg_t>().size(), 1u);
    events.unsubscribe_packet_notifications(self, 0x3d);
    events.dispatch_server_notification(notification(2, 0x3d));
    EXPECT_TRUE(drain<server_notification_msg_t>().empty());
  });
}

struct counting_handler_t : relay_packet_handler_t {
  void attach(packet_channel_t&) override { ++attached; }
  void detach(packet_channel_t&) override { ++detached; }
  bool handle(packet_channel_t&, const fiber::msg_ref_t&) override {
    ++handled;
    return consume;
  }
  int attached = 0, detached = 0, handled = 0;
  bool consume = false;
};

std::vector<int>* filter_log = nullptr;

struct numbered_filter_t : relay_packet_filter_t {
  packet_ref_t convert(packet_channel_t&, const fiber::msg_ref_t&) override {
    filter_log->push_back(10);
    return packet_ref_t();
  }
  void attach(packet_channel_t&) override { filter_log->push_back(1); }
};

TEST(relay_events, handlers_and_filters_attach_to_each_link) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    std::vector<int> log;
    filter_log = &log;
    relay_events_t events(nullptr);
    // A fake channel: no stream is touched by these calls.
    packet_channel_ref_t channel(new packet_channel_t(nullptr, false));
    counting_handler_t first, second;
    second.consume = true;
    events.add_packet_handler(&first, nullptr);
    events.add_packet_handler(&first, channel.get());  // already there
    EXPECT_EQ(first.attached, 0);
    events.add_packet_handler(&second, channel.get());
    EXPECT_EQ(second.attached, 1);
    events.add_packet_filter<numbered_filter_t>(nullptr);
    events.add_packet_filter<numbered_filter_t>(fiber::current());
    EXPECT_EQ(drain<packet_filter_registered_msg_t>().size(), 1u);

    events.attach_link(*channel);
    EXPECT_EQ(log, (std::vector<int>{1, 1}));
    EXPECT_EQ(first.attached, 1);
    EXPECT_EQ(second.attached, 2);

    const fiber::msg_ref_t msg(new reconnect_msg_t);
    EXPECT_TRUE(events.offer_to_handlers(*channel, msg));
    EXPECT_EQ(first.handled, 1);
    EXPECT_FALSE(events.offer_to_filters(*channel, msg));
    EXPECT_EQ(log.size(), 4u);

    events.remove_packet_handler(&first, nullptr);
    EXPECT_EQ(first.detached, 0);
    events.remove_packet_handler(&second, channel.get());
    EXPECT_EQ(second.detached, 1);
    EXPECT_FALSE(events.offer_to_handlers(*channel, msg));
    filter_log = nullptr;
  });
}

TEST(relay_events, connectivity_posts_only_when_the_network_comes_back) {
  test::run_on_fiber([](fiber::scheduler_t&) {
    relay_events_t events(nullptr);
    std::vector<std::int32_t> posted;
    for (const std::int32_t level : {3, 3, 2, 0, 2, 1, 3}) {
      events.on_connectivity_changed(level, fiber::current());
      for (const auto& msg : drain<connectivity_changed_msg_t>())
        posted.push_back(fiber::msg_cast<connectivity_changed_msg_t>(msg)->level);
    }
    EXPECT_EQ(posted, (std::vector<std::int32_t>{3, 2, 3}));
    EXPECT_EQ(events.connectivity_level(), 3);
  });
}

}  // namespace
}  // namespace tqnet
