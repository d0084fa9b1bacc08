#include "net/packets/peer_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::hex;
using base::test::read_as;
using base::test::wire_of;

ip_endpoint_t endpoint(uint32_t kind, const char* text, uint16_t port) {
  ip_endpoint_t e;
  e.kind = kind;
  EXPECT_TRUE(e.address.parse(text));
  e.port = port;
  return e;
}

const char* const v6_group_bytes = "00000001 02 20010db8000000000000000000000001 0050";

TEST(peer_packets, connect_request) {
  connect_request_t request(connection_flags_t(0x11), 7, 0x0102,
                            {endpoint(2, "2001:db8::1", 80), endpoint(1, "10.0.0.1", 7070)});
  request.request_id = 0x01020304;
  const auto bytes = hex(std::string("08 00 01020304 11 00000007 0102 00000001 01 0a000001 1b9e ") +
                         v6_group_bytes);
  EXPECT_EQ(wire_of(request), bytes);

  auto read = read_as<connect_request_t>(bytes);
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->flags.value(), 0x11);
  ASSERT_EQ(read.packet->endpoints.size(), 2u);
  EXPECT_EQ(read.packet->endpoints[0], endpoint(1, "10.0.0.1", 7070));
  EXPECT_EQ(read.packet->endpoints[1], endpoint(2, "2001:db8::1", 80));
  // Revision not checked; no IPv6 group from an old peer.
  auto other = read_as<connect_request_t>(hex("08 05 00000001 00 00000000 0000 00000000"));
  EXPECT_FALSE(other.failed);
  EXPECT_TRUE(other.packet->endpoints.empty());
}

TEST(peer_packets, connect_reply_groups) {
  connect_reply_t reply;
  reply.request_id = 9;
  reply.number = 5;
  reply.endpoints = {endpoint(0, "192.0.2.7", 1)};
  reply.flags.set(connection_flags_t::extra_word | connection_flags_t::has_feature_word);
  reply.first_word = 0x0a;
  reply.features.set(0x0b);
  const auto full =
      hex("09 00 00000009 01 0005 00000001 00 c0000207 0001 00000018 000000000000000a "
          "000000000000000b 00000000");
  EXPECT_EQ(wire_of(reply), full);
  auto read = read_as<connect_reply_t>(full);
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->flags.value(), 0x18);
  EXPECT_EQ(read.packet->first_word, 0x0au);
  EXPECT_EQ(read.packet->features.value(), 0x0bu);

  // A peer that stops after the IPv4 endpoints.
  auto short_reply = read_as<connect_reply_t>(hex("09 00 00000009 01 0005 00000000"));
  ASSERT_FALSE(short_reply.failed);
  EXPECT_EQ(short_reply.packet->flags.value(), 0);
  EXPECT_EQ(short_reply.packet->first_word, 0u);
  EXPECT_EQ(short_reply.packet->features.value(), 0u);
  // The flags keep only their low byte; without bits 3 and 4 no words follow.
  auto low_byte = read_as<connect_reply_t>(
      hex(std::string("09 00 00000009 01 0005 00000000 00000301 ") + v6_group_bytes));
  ASSERT_FALSE(low_byte.failed);
  EXPECT_EQ(low_byte.packet->flags.value(), 0x01);
  EXPECT_EQ(low_byte.packet->endpoints.size(), 1u);
  // A refusal stops after the code.
  auto refused = read_as<connect_reply_t>(hex("09 00 00000009 0e"));
  EXPECT_FALSE(refused.failed);
  EXPECT_EQ(refused.packet->result, result_t::from_tqnet_code(tqnet_conn_limit));
  connect_reply_t refusal;
  refusal.result = result_t::from_tqnet_code(tqnet_conn_limit);
  EXPECT_EQ(wire_of(refusal), hex("09 00 00000000 0e"));
}

TEST(peer_packets, connect_offer_words_by_flag) {
  auto read =
      read_as<connect_offer_t>(hex("0a 00 00000003 10 00000004 0006 00000000 0000000000000007"));
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->first_word, 0u);
  EXPECT_EQ(read.packet->features.value(), 7u);
  EXPECT_EQ(read.packet->value, 4u);
  EXPECT_EQ(read.packet->number, 6);
  auto both = read_as<connect_offer_t>(hex(
      std::string("0a 00 00000003 18 00000004 0006 00000000 0000000000000001 0000000000000002 ") +
      v6_group_bytes));
  ASSERT_FALSE(both.failed);
  EXPECT_EQ(both.packet->first_word, 1u);
  EXPECT_EQ(both.packet->endpoints.size(), 1u);
  // The revision is checked.
  EXPECT_THROW(read_as<connect_offer_t>(hex("0a 01 00000003 00 00000004 0006 00000000")),
               base::prot::invalid_revision_t);
}

TEST(peer_packets, small_control_packets) {
  punch_reply_t punch(4, 2, {endpoint(1, "10.0.0.2", 3)});
  EXPECT_EQ(wire_of(punch), hex("0b 00 00000004 01 0002 00000001 01 0a000002 0003 00000000"));
  EXPECT_EQ(read_as<punch_reply_t>(wire_of(punch)).packet->endpoints[0],
            endpoint(1, "10.0.0.2", 3));
  EXPECT_EQ(wire_of(packet_0c_t()), hex("0c 00"));
  EXPECT_EQ(wire_of(packet_0d_t(0x1234)), hex("0d 00 1234"));
  EXPECT_EQ(read_as<packet_0d_t>(hex("0d 00 4321")).packet->value, 0x4321);
  EXPECT_EQ(wire_of(packet_29_t(5)), hex("29 00 0005 0000"));

  auto closed = read_as<packet_0e_t>(hex("0e 00 0007 10"));
  EXPECT_EQ(closed.packet->result, result_t::from_tqnet_code(tqnet_closed));
  auto old = read_as<packet_0e_t>(hex("0e 00 0007"));
  EXPECT_FALSE(old.failed);
  EXPECT_EQ(old.packet->result, result_t());

  packet_11_t echo;
  echo.value = 1;
  echo.flags = 2;
  echo.blob = base::auto_blob_t("xy", 2);
  const auto echo_bytes = hex("11 00 00000001 0002 00000002 7879");
  EXPECT_EQ(wire_of(echo), echo_bytes);
  EXPECT_EQ(read_as<packet_11_t>(echo_bytes).packet->blob, echo.blob);
  EXPECT_TRUE(read_as<packet_11_t>(hex("11 00 00000001 0002 ffffffff 78")).failed);
}

TEST(peer_packets, control_packet_by_protocol_version) {
  packet_0f_t control(2 * 1 + 4, 0x12345);
  control.channel = 9;
  control.version = 3;
  EXPECT_EQ(wire_of(control), hex("0f 00 0009 0006 2345"));
  control.control = 2;  // no value bit
  EXPECT_EQ(wire_of(control), hex("0f 00 0009 0002"));
  control.control = 0x0b;
  control.version = 2;  // only bit 0 of the control word
  EXPECT_EQ(wire_of(control), hex("0f 00 0009 0001"));

  const auto bytes = hex("00 0009 000e 0102");
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  packet_0f_t read(reader, 3);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(read.control, 0x0e);
  EXPECT_EQ(read.value, 0x0102u);
}

TEST(peer_packets, blob_prefix_writes_its_own_type_byte) {
  blob_prefix_t prefix(0x2f, base::auto_blob_t("tok", 3));
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  prefix.write_fields(writer);
  const auto bytes = hex("ff 2f 0000000000000001 00000003 746f6b");
  EXPECT_EQ(base::test::bytes_of(buffer), bytes);
  base::prot::data_reader_be_t reader(bytes.data() + 1, static_cast<uint32_t>(bytes.size() - 1));
  blob_prefix_t read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(read.inner_type, 0x2f);
  EXPECT_EQ(read.blob, prefix.blob);
  const auto no_blob = hex("2f 0000000000000000");
  base::prot::data_reader_be_t plain(no_blob.data(), static_cast<uint32_t>(no_blob.size()));
  EXPECT_FALSE(blob_prefix_t(plain).blob.is_valid());
}

TEST(peer_packets_death, receive_only_classes_refuse_to_write) {
  auto offer = read_as<connect_offer_t>(hex("0a 00 00000003 00 00000004 0006 00000000"));
  EXPECT_DEATH(wire_of(*offer.packet), "");
}

}  // namespace
}  // namespace tqnet
