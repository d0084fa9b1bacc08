#include "protocol/session/host_link_packets.h"

#include <gtest/gtest.h>

#include <limits>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(host_link_packets, byte_layouts) {
  const std::uint8_t id_bytes[] = {0xab, 0x01};
  EXPECT_WIRE(peer_connection_packet_t(2, true, "TLS", base::auto_blob_t(id_bytes, 2)),
              "10 02 01 00000003 544c53 00000002 ab01");
  link_stats_packet_t stats(12.345);
  stats.counters[0] = 1;
  stats.counters[3] = 4;
  EXPECT_EQ(base::test::wire_of(stats),
            base::test::hex("11 000004d2 00000001 00000000 00000000 00000004"));
  EXPECT_WIRE(link_state_packet_t(7, true), "05 07 01");
  EXPECT_WIRE(process_quit_packet_t(), "28 00000001");

  // Short packets are refused whole.
  expect_dropped<peer_connection_packet_t>("10 02 01 00000003 5443");
  expect_dropped<link_stats_packet_t>("11 000004d2 00000001");
  expect_dropped<link_state_packet_t>("05 07");
  expect_dropped<process_quit_packet_t>("28 0000");
}

TEST(host_link_packets, rate_travels_in_truncated_hundredths) {
  auto back = read_clean<link_stats_packet_t>("11 000004d2 00000001 00000002 00000003 00000004");
  EXPECT_DOUBLE_EQ(back->rate, 12.34);
  EXPECT_EQ(back->counters[0], 1u);
  EXPECT_EQ(back->counters[3], 4u);
  struct row_t {
    double rate;
    std::uint32_t wire;
  } rows[] = {{12.345, 1234},
              {0.009, 0},
              {-3.0, 0},
              {std::numeric_limits<double>::quiet_NaN(), 0},
              {1e12, 0xFFFFFFFFu}};
  for (const row_t& row : rows) EXPECT_EQ(link_stats_packet_t::rate_to_wire(row.rate), row.wire);
  // What was read writes the same number again.
  for (std::uint32_t wire : {1u, 29u, 57u, 1234u, 99999u, 0xFFFFFFFEu}) {
    EXPECT_EQ(link_stats_packet_t::rate_to_wire(link_stats_packet_t::rate_from_wire(wire)), wire);
  }
}

TEST(host_link_packets, link_state_names_its_sequence_as_channel_and_identity_shows_as_hex) {
  link_state_packet_t state(200, false);
  EXPECT_EQ(state.channel_id(), 200u);
  EXPECT_EQ(state.channel_kind(), 1u);
  EXPECT_TRUE(state.has_channel());
  EXPECT_FALSE(process_quit_packet_t().has_channel());

  peer_connection_packet_t none;
  EXPECT_STREQ(none.identity_hex().c_str(), "(null)");
  auto empty = read_clean<peer_connection_packet_t>("10 01 00 00000000 00000000");
  EXPECT_STREQ(empty->identity_hex().c_str(), "");
  auto some = read_clean<peer_connection_packet_t>("10 00 00 00000001 41 00000003 00ff10");
  EXPECT_STREQ(some->identity_hex().c_str(), "00ff10");
  EXPECT_STREQ(some->cipher.c_str(), "A");
}

}  // namespace
}  // namespace app
