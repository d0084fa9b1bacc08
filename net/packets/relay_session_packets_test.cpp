#include "net/packets/relay_session_packets.h"

#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/system/system_info.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;
using base::test::read_as;
using base::test::wire_of;

TEST(relay_accept, flag_driven_fields) {
  auto none = read_as<relay_accept_t>(hex("02 00 0000"));
  ASSERT_FALSE(none.failed);
  EXPECT_EQ(none.packet->network_id, "!empty_network_id!");
  EXPECT_FALSE(none.packet->public_address.is_valid());
  EXPECT_TRUE(none.packet->versions.empty());

  auto all = read_as<relay_accept_t>(
      hex("02 00 03ff "
          "00000064 00000001 61 "                             // 0x01 id, alias
          "000f 0001 0002 "                                   // 0x02 version for os 1
          "00 00000000 00000001 00000002 00000003 00000004 "  // 0x04 reserved record
          "c0000201 1b9e "                                    // 0x08 address and port
          "02 6575 "                                          // 0x10 short text
          "00000001 00112233445566778899aabbccddeeff "        // 0x20 devices
          "01 0004 0010 0000 0001 "                           // 0x40 versions per os
          "00000003 6e6574 "                                  // 0x80 network id
          "20010db8000000000000000000000002"));               // 0x100 IPv6
  ASSERT_FALSE(all.failed);
  EXPECT_EQ(all.left, 0u);
  const relay_accept_t& a = *all.packet;
  EXPECT_EQ(a.client_id, 100u);
  EXPECT_EQ(a.alias, "a");
  ASSERT_EQ(a.versions.size(), 2u);
  EXPECT_EQ(a.versions[0], (version_entry_t{1, 15, 1, 2}));
  EXPECT_EQ(a.versions[1], (version_entry_t{4, 16, 0, 1}));
  EXPECT_EQ(a.reserved.values[3], 4u);
  EXPECT_EQ(a.public_address.to_string(), "[2001:db8:0:0:0:0:0:2]:7070");  // v6, port of field 6
  EXPECT_EQ(a.short_text, "eu");
  ASSERT_EQ(a.devices.size(), 1u);
  EXPECT_EQ(identifier_text(a.devices[0].bytes), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(a.network_id, "net");
  EXPECT_EQ(find_version_entry(a).os_type, static_cast<uint32_t>(base::os_type()));
  EXPECT_TRUE(a.relay_type());

  auto v4 = read_as<relay_accept_t>(hex("02 00 0008 0a000001 0050"));
  EXPECT_EQ(v4.packet->public_address.to_string(), "10.0.0.1:80");
  auto empty_id = read_as<relay_accept_t>(hex("02 00 0080 00000000"));
  EXPECT_EQ(empty_id.packet->network_id, "!empty_network_id!");
  EXPECT_TRUE(read_as<relay_accept_t>(hex("02 00 0020 00000002 00112233")).failed);
}

TEST(relay_refuse, groups_after_the_code) {
  auto read =
      read_as<relay_refuse_t>(hex("03 01 0a 00000001 01 01 72 01 00000000 04 722e6578 01 01bb"));
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->result, result_t::from_tqnet_code(tqnet_relay_full));
  EXPECT_EQ(read.packet->flags, relay_refuse_t::flag_no_retry);
  ASSERT_EQ(read.packet->groups.size(), 1u);
  EXPECT_EQ(read.packet->groups[0].to_string(), "r#r.ex:443");
  EXPECT_THROW(read_as<relay_refuse_t>(hex("03 00 0a 00000001 00")),
               base::prot::invalid_revision_t);
}

TEST(client_info_packet, carries_the_copy_without_names) {
  client_info_t record;
  record.host_name = "secret-host";
  record.user_name = "secret-user";
  record.further_texts[0] = "secret-text";
  record.cpu_description = "c";
  record.os_type = 4;
  record.filled = true;
  const client_info_packet_t packet(record);
  const bytes_t bytes = wire_of(packet);
  EXPECT_EQ(bytes, hex("10 04 00000000 00000000 00000000 00000000 00 00000001 63 00 00000000 "
                       "00000000 00 00 00000000 00000000 00000000 00000000 00000000 00000000 "
                       "0004"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("secret"), std::string::npos);
  auto read = read_as<client_info_packet_t>(bytes);
  ASSERT_FALSE(read.failed);
  EXPECT_TRUE(read.packet->info.filled);
  EXPECT_EQ(read.packet->info.cpu_description, "c");
}

TEST(relay_session_packets, notifications) {
  auto alias = read_as<packet_12_t>(
      hex("12 00 0003 00000001 61 ff 00000000 00000000 00000000 00000000 00000009"));
  ASSERT_FALSE(alias.failed);
  EXPECT_EQ(alias.packet->alias, "a");
  EXPECT_EQ(alias.packet->reserved.values[3], 9u);
  EXPECT_EQ(read_as<packet_12_t>(hex("12 00 0000")).left, 0u);

  auto replace =
      read_as<packet_17_t>(hex("17 00 02 00000005 00000001 000102030405060708090a0b0c0d0e0f"));
  ASSERT_FALSE(replace.failed);
  ASSERT_EQ(replace.packet->entries.size(), 1u);
  EXPECT_EQ(replace.packet->entries[0].id.bytes[15], 0x0f);
  auto pairs = read_as<packet_17_t>(
      hex("17 00 01 00000005 00000002 00000007 000102030405060708090a0b0c0d0e0f "
          "00000008 ffeeddccbbaa99887766554433221100"));
  ASSERT_FALSE(pairs.failed);
  EXPECT_EQ(pairs.packet->entries[1].value, 8u);
  EXPECT_TRUE(read_as<packet_17_t>(hex("17 00 02 00000005 00010000")).failed);  // 65536
  EXPECT_TRUE(read_as<packet_17_t>(hex("17 00 01 00000005 00000002 00000007")).failed);
  EXPECT_EQ(read_as<packet_17_t>(hex("17 00 03")).left, 0u);

  auto list = read_as<packet_2e_t>(hex("2e 00 0001 0000000000000002 00000001 0000000000000003"));
  ASSERT_FALSE(list.failed);
  EXPECT_EQ(list.packet->kind, 1u);
  EXPECT_EQ(list.packet->values, (std::vector<uint64_t>{3}));
  EXPECT_EQ(read_as<packet_2e_t>(hex("2e 00 0002 0000000000000002")).left, 0u);
  packet_2e_t local(base::auto_acquire_t<base::acquirable_t>(new base::acquirable_t()));
  EXPECT_EQ(local.kind, 2u);
  EXPECT_TRUE(local.object);

  auto macs = read_as<packet_34_t>(hex("34 00 00000001 00000001 010203040506"));
  EXPECT_EQ(macs.packet->macs[0].to_string(), "01:02:03:04:05:06");
  auto status = read_as<packet_36_t>(hex("36 00 00000004 17"));
  EXPECT_EQ(status.packet->result, result_t::from_tqnet_code(tqnet_not_found));
  auto pair = read_as<packet_39_t>(hex("39 00 0000000000000001 00000002"));
  EXPECT_EQ(pair.packet->second, 2u);
}

TEST(relay_session_packets, local_network_report) {
  network_location_t gateway;
  gateway.id = base::auto_blob_t("\x01\x02", 2);
  gateway.name = "home";
  gateway.vendor_prefix_word = 0x0201;  // bytes 01 02 in memory order
  gateway.vendor_prefix_byte = 0x03;
  network_locations_t locations;
  locations.append(gateway);
  const packet_35_t report(0, locations);
  const bytes_t bytes =
      hex("35 00 00000000 0000000000000000 00000000 00000001 "
          "0000000000000000 00 00000002 0102 00000000 00000004 686f6d65 010203");
  EXPECT_EQ(wire_of(report), bytes);
  auto read = read_as<packet_35_t>(bytes);
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->locations[0].vendor_prefix_word, 0x0201);
  EXPECT_EQ(wire_of(packet_35_t(1, {})), hex("35 00 00000000 0000000000000000 00000001"));
}

TEST(relay_session_packets, device_records) {
  device_record_t record;
  record.request_id = 1;
  record.kind = 0;
  record.flags = 0x3;
  record.blob = base::auto_blob_t("b", 1);
  record.text = "t";
  record.entries = {{"zeta", "1"}, {"alpha", "2"}};
  EXPECT_EQ(wire_of(record), hex("4e 00 00000001 00 03 00000001 62 00000001 74 00000002 "
                                 "00000005 616c706861 00000001 32 00000004 7a657461 00000001 31"));
  device_record_t kind1;
  kind1.kind = 1;
  kind1.flags = 0x2;
  kind1.text = "x";
  kind1.byte = 7;
  EXPECT_EQ(wire_of(kind1), hex("4e 00 00000000 01 02 00000001 78 07 00000000"));
  device_record_t other;
  other.kind = 5;
  EXPECT_EQ(wire_of(other), hex("4e 00 00000000 05"));

  auto reply1 = read_as<device_record_reply_t>(hex("4f 00 01 00000002 01 01 00000009"));
  ASSERT_FALSE(reply1.failed);
  EXPECT_TRUE(reply1.packet->flag);
  EXPECT_EQ(reply1.packet->value, 9u);
  auto reply0 = read_as<device_record_reply_t>(
      hex("4f 00 01 00000002 00 00000001 73 05 00000001 62 00000003"));
  ASSERT_FALSE(reply0.failed);
  EXPECT_EQ(reply0.packet->text, "s");
  auto reply2 = read_as<device_record_reply_t>(hex("4f 00 01 00000002 02 ff"));
  EXPECT_EQ(reply2.left, 1u);  // kind 2 ends after the kind byte
  auto missing = read_as<device_record_reply_t>(hex("4f 00 17 00000002"));
  EXPECT_EQ(missing.packet->kind, 255);
}

TEST(relay_session_packets, session_host_report) {
  const packet_55_t report(1, 2, 3, 4, "r");
  EXPECT_EQ(wire_of(report), hex("55 00 00000000 0000000000000001 0000000000000002 "
                                 "0000000000000003 0000000000000004 00000001 72"));
  auto reply = read_as<packet_55_reply_t>(hex("55 00 01 00000007"));
  ASSERT_FALSE(reply.failed);
  EXPECT_EQ(reply.packet->value, 7u);
}

}  // namespace
}  // namespace tqnet
