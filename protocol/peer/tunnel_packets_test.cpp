#include "protocol/peer/tunnel_packets.h"

#include <gtest/gtest.h>

#include <chrono>

#include "protocol/records/wire_bytes_test_util.h"

namespace app {
namespace {

using test::bytes_builder_t;
using test::bytes_t;
using test::packet_bytes;
using test::read_packet_as;

base::ip_address_t v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return base::ip_address_t(base::ipv4_address_t(a, b, c, d));
}

base::ip_address_t v6(std::uint8_t last) {
  return base::ip_address_t(
      base::ipv6_address_t(0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last));
}

bytes_t v6_bytes(std::uint8_t last) {
  bytes_t out{0xfd};
  out.resize(15, 0);
  out.push_back(last);
  return out;
}

TEST(tunnel_packets, open_data_close_with_unchecked_revision) {
  const bytes_t open = bytes_builder_t().u8(0x33).u8(0).str("h").u16(80).u64(5).take();
  EXPECT_EQ(packet_bytes(tunnel_open_packet_t("h", 80, 5)), open);
  auto opened = read_packet_as<tunnel_open_packet_t>(
      bytes_builder_t().u8(0x33).u8(7).str("h").u16(80).u64(5).take());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->port, 80);

  const bytes_t data = bytes_builder_t().u8(0x34).u8(0).u32(1).u64(2).buf({9}).take();
  EXPECT_EQ(packet_bytes(tunnel_data_packet_t(1, 2, base::auto_blob_t("\x09", 1))), data);
  auto block = read_packet_as<tunnel_data_packet_t>(data);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->data.size(), 1u);

  EXPECT_EQ(packet_bytes(tunnel_close_packet_t(3)), bytes_builder_t().u8(0x35).u8(0).u64(3).take());
  EXPECT_FALSE(read_packet_as<tunnel_close_packet_t>({0x35, 0, 1}));
}

TEST(tunnel_config_packet, maps_cross_over_to_the_peer) {
  tunnel_port_map_t forward;
  forward.set(8080, {"web", 80});
  tunnel_port_map_t backward;
  backward.set(2222, {"back", 22});
  const tcp_tunnel_map_t rules(std::move(forward), std::move(backward));
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x36)
                            .u8(0)
                            .u8(1)
                            .u32(1)
                            .u16(2222)
                            .u8(4)
                            .str("back")
                            .u32(0)
                            .u8(1)
                            .u16(22)
                            .u32(1)
                            .u16(8080)
                            .u8(4)
                            .str("web")
                            .u32(0)
                            .u8(1)
                            .u16(80)
                            .take();
  EXPECT_EQ(packet_bytes(tunnel_config_packet_t(1, rules)), bytes);

  auto back = read_packet_as<tunnel_config_packet_t>(bytes);
  ASSERT_TRUE(back);
  const tcp_tunnel_map_t peer = back->receiver_rules();
  ASSERT_NE(peer.backward.find(8080), nullptr);
  EXPECT_EQ(*peer.backward.find(8080), (tcp_tunnel_dest_t{"web", 80}));
  EXPECT_EQ(*peer.forward.find(2222), (tcp_tunnel_dest_t{"back", 22}));
  EXPECT_TRUE(peer.differs(rules));
  // Sent back, as the acknowledge does, the peer's view turns into ours.
  auto again =
      read_packet_as<tunnel_config_packet_t>(packet_bytes(tunnel_config_packet_t(1, peer)));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, 1);
  EXPECT_FALSE(again->receiver_rules().differs(rules));

  // The constant fields are skipped whatever they hold; a later entry for
  // a port replaces the earlier one.
  const bytes_t odd = bytes_builder_t()
                          .u8(0x36)
                          .u8(0)
                          .u8(0)
                          .u32(2)
                          .u16(1)
                          .u8(9)
                          .str("a")
                          .u32(9)
                          .u8(9)
                          .u16(10)
                          .u16(1)
                          .u8(9)
                          .str("b")
                          .u32(9)
                          .u8(9)
                          .u16(11)
                          .u32(0)
                          .take();
  back = read_packet_as<tunnel_config_packet_t>(odd);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first_map.size(), 1u);
  EXPECT_EQ(*back->first_map.find(1), (tcp_tunnel_dest_t{"b", 11}));
  EXPECT_FALSE(read_packet_as<tunnel_config_packet_t>(
      bytes_builder_t().u8(0x36).u8(0).u8(0).u32(0x7FFFFFFF).u16(1).take()));
}

TEST(tunnel_config_packet, a_map_naming_every_port_many_times_reads_at_once) {
  // 200000 entries over all 65535 ports: a scan per entry took ten seconds.
  constexpr std::uint32_t entries = 200000;
  bytes_builder_t builder;
  builder.u8(0x36).u8(0).u8(0).u32(entries);
  for (std::uint32_t i = 0; i < entries; ++i) {
    builder.u16(static_cast<std::uint16_t>(i % 65535 + 1))
        .u8(4)
        .str("h")
        .u32(0)
        .u8(1)
        .u16(static_cast<std::uint16_t>(i));
  }
  const bytes_t bytes = builder.u32(0).take();
  const auto started = std::chrono::steady_clock::now();
  const auto back = read_packet_as<tunnel_config_packet_t>(bytes);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(back);
  EXPECT_EQ(back->first_map.size(), 65535u);
  // The last entry of a port is the one kept.
  EXPECT_EQ(*back->first_map.find(1),
            (tcp_tunnel_dest_t{"h", static_cast<std::uint16_t>(3 * 65535)}));
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST(vpn_packet_40, addresses_by_kind) {
  vpn_packet_40_t six(6);
  six.address1 = v4(10, 0, 0, 1);
  six.address2 = v4(10, 0, 0, 2);
  const bytes_t bytes = bytes_builder_t()
                            .u8(0x40)
                            .u8(0)
                            .u8(6)
                            .bytes({10, 0, 0, 1, 10, 0, 0, 1, 10, 0, 0, 2})
                            .u32(0)
                            .take();
  EXPECT_EQ(packet_bytes(six), bytes);
  auto back = read_packet_as<vpn_packet_40_t>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address1, v4(10, 0, 0, 1));
  EXPECT_EQ(back->address2, v4(10, 0, 0, 2));

  // An older peer ends before the IPv6 flag.
  back = read_packet_as<vpn_packet_40_t>({0x40, 0, 1, 192, 168, 0, 1});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address1, v4(192, 168, 0, 1));

  vpn_packet_40_t five(5);
  five.value = 3;
  five.flag = true;
  EXPECT_EQ(packet_bytes(five), bytes_builder_t().u8(0x40).u8(0).u8(5).u8(3).u8(1).u32(0).take());

  // Kind 4 carries no IPv4 fields; IPv6 addresses travel behind the flag.
  vpn_packet_40_t four(4);
  four.address1 = v6(1);
  four.address2 = v6(2);
  const bytes_t ipv6 =
      bytes_builder_t().u8(0x40).u8(0).u8(4).u32(1).bytes(v6_bytes(1)).bytes(v6_bytes(2)).take();
  EXPECT_EQ(packet_bytes(four), ipv6);
  back = read_packet_as<vpn_packet_40_t>(ipv6);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->address2, v6(2));
  EXPECT_EQ(packet_bytes(vpn_packet_40_t(0)), bytes_builder_t().u8(0x40).u8(0).u8(0).u32(0).take());
}

TEST(vpn_packets, data_and_address_configuration) {
  EXPECT_EQ(packet_bytes(vpn_data_packet_t(7, base::auto_blob_t("\x45", 1))),
            bytes_builder_t().u8(0x41).u8(0).u32(7).buf({0x45}).take());

  const bytes_t automatic =
      bytes_builder_t().u8(0x42).u8(0).u8(1).bytes({10, 9, 0, 0, 255, 255, 0, 0}).u32(0).take();
  EXPECT_EQ(packet_bytes(
                vpn_address_config_packet_t::automatic_form(v4(10, 9, 0, 0), v4(255, 255, 0, 0))),
            automatic);
  auto back = read_packet_as<vpn_address_config_packet_t>(automatic);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->automatic);
  EXPECT_EQ(back->start, v4(10, 9, 0, 0));
  EXPECT_TRUE(back->end1.is_v4());
  EXPECT_FALSE(back->end1.is_set());

  const bytes_t manual = bytes_builder_t()
                             .u8(0x42)
                             .u8(0)
                             .u8(0)
                             .bytes({10, 0, 0, 1, 10, 0, 0, 2, 255, 255, 255, 252})
                             .u32(0)
                             .take();
  EXPECT_EQ(packet_bytes(vpn_address_config_packet_t::manual_form(
                v4(255, 255, 255, 252), v4(10, 0, 0, 1), v4(10, 0, 0, 2))),
            manual);

  const auto v6_form = vpn_address_config_packet_t::manual_form(v6(0xff), v6(1), v6(2));
  const bytes_t v6_wire = bytes_builder_t()
                              .u8(0x42)
                              .u8(0)
                              .u8(0)
                              .u32(0)
                              .u32(0)
                              .u32(0)
                              .u32(1)
                              .bytes(bytes_t(16, 0))  // start: the family's zero address
                              .bytes(v6_bytes(0xff))
                              .bytes(v6_bytes(1))
                              .bytes(v6_bytes(2))
                              .take();
  EXPECT_EQ(packet_bytes(v6_form), v6_wire);
  back = read_packet_as<vpn_address_config_packet_t>(v6_wire);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->end2, v6(2));
  EXPECT_TRUE(back->start.is_v6());
}

TEST(tunnel_packets, readers_from_hand_written_bytes) {
  EXPECT_TRUE(test::reads_and_writes_back<tunnel_close_packet_t>(
      bytes_builder_t().u8(0x35).u8(0).u64(0x0102030405060708).take()));
  EXPECT_TRUE(test::reads_and_writes_back<vpn_data_packet_t>(
      bytes_builder_t().u8(0x41).u8(0).u32(3).buf({0x45, 0}).take()));
  EXPECT_TRUE(test::reads_and_writes_back<tunnel_open_packet_t>(
      bytes_builder_t().u8(0x33).u8(0).str("host").u16(22).u64(1).take()));
}

}  // namespace
}  // namespace app
