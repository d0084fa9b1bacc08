#include "protocol/service/config_handover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fiber/core_msgs.h"
#include "fiber/test_helpers.h"
#include "net/packet_msg.h"
#include "protocol/channel/fake_packet_link_test_util.h"
#include "protocol/service/link_packets.h"

namespace app {
namespace {

using fiber::test::manual_scheduler_t;
using fiber::test::tag_msg_t;

template <class F>
void run_on_fiber(F body) {
  manual_scheduler_t m;
  fiber::test::hang_guard_t guard(m.scheduler);
  fiber::spawn(&m.scheduler, [&] { body(m); });
  EXPECT_EQ(m.scheduler.run(), 0u);
}

fiber::msg_ref_t tag(const char* text) { return fiber::msg_ref_t(new tag_msg_t(text)); }

fiber::msg_ref_t ack_from(void* source) {
  return tqnet::make_packet_msg<config_merged_packet_t>(
      source, tqnet::packet_ref_t(new config_merged_packet_t), 0, 0);
}

// The tags of every message left in the mailbox, in order.
std::vector<std::string> drain_tags() {
  std::vector<std::string> tags;
  fiber::fiber_t* self = fiber::current();
  for (fiber::msg_ref_t msg = self->pop_message(true); msg; msg = self->pop_message(true)) {
    if (auto* tagged = fiber::msg_cast<tag_msg_t>(msg)) {
      tags.push_back(tagged->tag);
    } else if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
      tags.push_back("quit");
    } else if (fiber::msg_cast<tqnet::packet_msg_base_t>(msg)) {
      tags.push_back("packet");
    }
  }
  return tags;
}

TEST(config_handover, sends_the_configuration_and_keeps_the_order) {
  run_on_fiber([](manual_scheduler_t&) {
    test::fake_packet_link_t link;
    int other_link = 0;
    fiber::fiber_t* self = fiber::current();
    base::auto_acquire_t<tqnet::config_packet_t> config(new tqnet::config_packet_t);
    // Waiting before, then an acknowledgement of another link, the own one
    // and one more message behind it.
    fiber::post(self, tag("a"));
    fiber::post(self, ack_from(&other_link));
    fiber::post(self, tag("b"));
    fiber::post(self, ack_from(&link));
    fiber::post(self, tag("c"));
    const result_t result =
        hand_over_config(link, &link, tqnet::const_config_packet_ref_t(config.get()));
    EXPECT_TRUE(result_is_success(result));
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].bytes[0], 0x62);
    EXPECT_EQ(link.sent[0].queue, 3);
    EXPECT_EQ(drain_tags(), (std::vector<std::string>{"a", "packet", "b", "c"}));
  });
}

TEST(config_handover, ends_on_time_out_and_on_quit) {
  run_on_fiber([](manual_scheduler_t& m) {
    test::fake_packet_link_t link;
    fiber::fiber_t* self = fiber::current();
    fiber::post(self, tag("a"));
    // Moves the clock once this fiber waits.
    fiber::spawn(&m.scheduler, [&m] { m.clock.advance_ms(50); });
    const result_t late = hand_over_config(link, &link, tqnet::const_config_packet_ref_t(), 50);
    EXPECT_EQ(late, result_t::from_result_code(result_timeout));
    EXPECT_EQ(drain_tags(), (std::vector<std::string>{"a"}));

    fiber::post(self, tag("x"));
    fiber::post(self, fiber::msg_ref_t(new fiber::quit_msg_t));
    fiber::post(self, tag("y"));
    const result_t quit = hand_over_config(link, &link, tqnet::const_config_packet_ref_t(), 50);
    EXPECT_EQ(quit, result_t::from_result_code(result_quit));
    // The quit stays queued for the caller's own loop.
    EXPECT_EQ(drain_tags(), (std::vector<std::string>{"x", "quit", "y"}));
  });
}

}  // namespace
}  // namespace app
