#include "protocol/channel/packet_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/wire/packet_test_util.h"
#include "protocol/channel/fake_packet_link_test_util.h"

namespace app {
namespace {

using base::test::plain_packet_t;
using bytes_t = std::vector<std::uint8_t>;

struct receiver_t {
  void on_plain(const base::auto_acquire_t<plain_packet_t>& packet) {
    values.push_back(packet->value);
  }
  std::vector<std::uint16_t> values;
};

using plain_binder_t = base::prot::member_packet_handler_t<plain_packet_t, receiver_t>;

// An envelope around `payload` as the wire carries it.
bytes_t envelope_bytes(const bytes_t& payload, std::uint8_t queue, std::uint32_t channel,
                       std::uint32_t flags) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  bytes_t out{0x03, std::uint8_t(n >> 24), std::uint8_t(n >> 16), std::uint8_t(n >> 8),
              std::uint8_t(n)};
  out.insert(out.end(), payload.begin(), payload.end());
  out.push_back(queue);
  out.push_back(0);
  for (std::uint32_t word : {channel, flags}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(word >> shift));
  }
  return out;
}

const bytes_t plain_1234 = {0x07, 0x12, 0x34};

TEST(packet_channel, envelope_bytes_queue_channel_and_flags) {
  test::fake_packet_link_t link;
  packet_channel_t channel(&link, default_channel, false);
  plain_packet_t packet(0x1234);

  channel.send(packet, 5, default_channel);
  channel.send(packet, 3, 7);
  channel.send_with_flags(2, packet, 3, default_channel);

  ASSERT_EQ(link.sent.size(), 3u);
  EXPECT_EQ(link.sent[0].bytes, envelope_bytes(plain_1234, 5, 0xFFFFFFFF, 0));
  EXPECT_EQ(link.sent[1].bytes, envelope_bytes(plain_1234, 3, 7, 0));
  EXPECT_EQ(link.sent[2].bytes, envelope_bytes(plain_1234, 3, 0xFFFFFFFF, 2));
  for (const auto& sent : link.sent) {
    EXPECT_EQ(sent.queue, 3);
    EXPECT_EQ(sent.channel, 0xFFFFFFFFu);
  }
  // Only the inner packets count, not the envelopes around them.
  EXPECT_EQ(channel.statistics().bytes_sent, 9u);
  EXPECT_EQ(channel.statistics().counter, 0u);
}

TEST(packet_channel, default_channel_id_fills_the_envelope) {
  test::fake_packet_link_t link;
  packet_channel_t channel(&link, 42, true);
  channel.send(plain_packet_t(1), 0, default_channel);
  ASSERT_EQ(link.sent.size(), 1u);
  EXPECT_EQ(link.sent[0].bytes, envelope_bytes({0x07, 0x00, 0x01}, 0, 42, 0));
}

TEST(packet_channel, a_queue_the_send_buffer_lacks_is_not_sent) {
  test::fake_packet_link_t link;
  packet_channel_t channel(&link, default_channel, false);
  channel.send(plain_packet_t(1), 11, default_channel);
  EXPECT_TRUE(link.sent.empty());
  EXPECT_EQ(channel.statistics().bytes_sent, 0u);

  // Nor is such an envelope rebuilt on the receiving side.
  const bytes_t bad = envelope_bytes(plain_1234, 11, 0, 0);
  base::prot::data_reader_be_t bad_reader(bad.data() + 1, std::uint32_t(bad.size() - 1));
  channel_envelope_packet_t envelope(bad_reader);
  EXPECT_TRUE(bad_reader.failed());
}

TEST(packet_channel, dispatches_until_the_handler_is_removed) {
  test::fake_packet_link_t link;
  packet_channel_t channel(&link, default_channel, false);
  receiver_t receiver;
  const plain_binder_t binder(&receiver, &receiver_t::on_plain);

  channel.set_handler(binder);
  EXPECT_TRUE(link.deliver(envelope_bytes(plain_1234, 0, 0, 0)));
  EXPECT_EQ(receiver.values, std::vector<std::uint16_t>{0x1234});
  EXPECT_EQ(channel.statistics().bytes_received, 3u);

  channel.remove_handler(binder);
  link.deliver(envelope_bytes(plain_1234, 0, 0, 0));
  EXPECT_EQ(receiver.values.size(), 1u);
  // The bytes still arrived.
  EXPECT_EQ(channel.statistics().bytes_received, 6u);

  // It can be set again.
  channel.set_handler(binder);
  link.deliver(envelope_bytes(plain_1234, 0, 0, 0));
  EXPECT_EQ(receiver.values.size(), 2u);
}

TEST(packet_channel, broken_payloads_dispatch_nothing) {
  test::fake_packet_link_t link;
  packet_channel_t channel(&link, default_channel, false);
  receiver_t receiver;
  channel.set_handler(plain_binder_t(&receiver, &receiver_t::on_plain));

  link.deliver(envelope_bytes({}, 0, 0, 0));
  EXPECT_EQ(channel.statistics().bytes_received, 0u);
  link.deliver(envelope_bytes({0x07, 0x12}, 0, 0, 0));  // truncated
  link.deliver(envelope_bytes({0x99, 0x00}, 0, 0, 0));  // no factory
  EXPECT_TRUE(receiver.values.empty());
  EXPECT_EQ(channel.statistics().bytes_received, 4u);
  // An envelope whose payload prefix overruns its data is dropped whole.
  EXPECT_FALSE(link.deliver({0x03, 0x00, 0x00, 0x00, 0x09, 0x07}));
}

TEST(packet_channel, subscribes_for_its_life_unless_passive) {
  test::fake_packet_link_t link;
  {
    packet_channel_t passive(&link, 1, true);
    EXPECT_EQ(link.set_calls, 0);
    EXPECT_FALSE(link.registry.has_factory(0x03));
    passive.send(plain_packet_t(1), 0, default_channel);
    EXPECT_EQ(link.sent.size(), 1u);
  }
  EXPECT_EQ(link.remove_calls, 0);
  {
    packet_channel_t active(&link, 1, false);
    EXPECT_EQ(link.set_calls, 1);
    EXPECT_TRUE(link.registry.has_factory(0x03));
    EXPECT_TRUE(link.handlers.has_handler(0x03));
  }
  EXPECT_EQ(link.remove_calls, 1);
  EXPECT_FALSE(link.registry.has_factory(0x03));
  EXPECT_FALSE(link.handlers.has_handler(0x03));
}

TEST(packet_channel, a_channel_on_a_channel_wraps_twice) {
  test::fake_packet_link_t link;
  packet_channel_t lower(&link, 9, false);
  packet_channel_t upper(&lower, default_channel, false);
  receiver_t receiver;
  upper.set_handler(plain_binder_t(&receiver, &receiver_t::on_plain));

  upper.send(plain_packet_t(0x1234), 5, 6);
  const bytes_t inner = envelope_bytes(plain_1234, 5, 6, 0);
  ASSERT_EQ(link.sent.size(), 1u);
  // The lower channel sends the upper envelope on queue 3 and its default.
  EXPECT_EQ(link.sent[0].bytes, envelope_bytes(inner, 3, 9, 0));
  EXPECT_EQ(upper.statistics().bytes_sent, 3u);
  EXPECT_EQ(lower.statistics().bytes_sent, inner.size());

  EXPECT_TRUE(link.deliver(envelope_bytes(inner, 0, 0, 0)));
  EXPECT_EQ(receiver.values, std::vector<std::uint16_t>{0x1234});
}

TEST(packet_channel_death, a_second_subscription_on_one_link_is_a_wiring_fault) {
  test::fake_packet_link_t link;
  packet_channel_t first(&link, default_channel, false);
  EXPECT_DEATH(packet_channel_t second(&link, default_channel, false), "second handler");
}

}  // namespace
}  // namespace app
