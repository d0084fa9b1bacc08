#include "protocol/service/service_packets.h"

#include <gtest/gtest.h>

#include <cstring>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(service_packets, conditional_fields_by_kind_and_result) {
  service_packet_23_t other(3);
  other.value = 9;  // not on the wire for kind 3
  EXPECT_WIRE(other, "23 03 00000000");
  service_packet_23_t two(2);
  two.value = 1;
  two.item = 2;
  two.text = "t";
  EXPECT_WIRE(two, "23 02 00000000 00000001 0000000000000002 00000001 74");
  EXPECT_EQ(read_clean<service_packet_23_t>("23 01 00000000 00000001 0000000000000002")->item, 2u);

  service_packet_24_t failed(1, result_t::from_result_code(result_timeout));
  failed.value = 5;
  EXPECT_WIRE(failed, "24 01 00 00000004");
  service_packet_24_t ok(1, result_t::from_result_code(result_success));
  ok.value = 5;
  ok.text = "x";
  EXPECT_WIRE(ok, "24 01 00 00000001 00000005 00000001 78");
  ok.kind = 2;
  EXPECT_WIRE(ok, "24 02 00 00000001 00000005");

  EXPECT_WIRE(service_packet_2e_t("", ""), "2e 00000000");
  EXPECT_WIRE(service_packet_2e_t("", "b"), "2e 00000002 00000001 62");
  auto both = read_clean<service_packet_2e_t>("2e 00000003 00000001 61 00000001 62");
  EXPECT_STREQ(both->second_text.c_str(), "b");

  EXPECT_WIRE(service_packet_6b_t(1, 2, true), "6b 00000001 00000002");
  EXPECT_WIRE(service_packet_6b_t(1, 1, true), "6b 00000001 00000001 01");

  service_packet_6e_t record(1);
  record.record_byte = 7;
  record.record_data = base::auto_blob_t("d", 1);
  EXPECT_WIRE(record, "6e 01 00000000 00000000 07 00000000 00000001 64");
  service_packet_6e_t id(2);
  id.item = 3;
  EXPECT_WIRE(id, "6e 02 00000000 00000000 0000000000000003");
}

TEST(service_packets, fixed_records) {
  EXPECT_WIRE(session_packet_2d_t(1), "2d 00000001");
  EXPECT_WIRE(session_packet_67_t(2), "67 00000002");
  EXPECT_WIRE(service_packet_07_t(3), "07 00000003");
  EXPECT_WIRE(service_packet_31_t(1, 2, 3, base::auto_blob_t("z", 1)),
              "31 01 00000002 03 00000001 7a");
  EXPECT_WIRE(service_packet_33_t(1, 2, 3), "33 01 00000002 0000000000000003");
  EXPECT_WIRE(service_packet_34_t(1, 2, result_t::from_tqnet_code(tqnet_not_found)),
              "34 01 00000002 01 00000017");
  EXPECT_WIRE(service_packet_6a_t(1, 2), "6a 00000001 00000002");
  EXPECT_WIRE(service_packet_75_t(), "75");
  EXPECT_WIRE(service_packet_76_t(), "76");

  const backend_process_packet_t launch(501, base::upid_t(7), base::upid_t(8, 1), true, 0);
  const std::string launch_bytes =
      "44 000001f5 00000007 0000000000000000 00000008 0000000000000001 01 00000000";
  EXPECT_WIRE(launch, launch_bytes);
  EXPECT_EQ(read_clean<backend_process_packet_t>(launch_bytes)->process_b.word, 1u);

  auto any = read_clean<service_packet_4f_t>("4f ffffffff 00000001 02 0003 04 00000005 00000000");
  EXPECT_EQ(any->a, -1);
  EXPECT_EQ(any->d, 3);
  expect_dropped<service_packet_4f_t>("4f ffffffff 00000001 02 0003 04");
}

TEST(service_packets, peer_records_follow_only_a_success) {
  service_packet_32_t reply(1, 2, result_t::from_result_code(result_success));
  service_peer_record_t record;
  record.first = 1;
  record.first_text = "a";
  reply.records.push_back(record);
  const std::string bytes =
      "32 01 00000002 00 00000001 0001"
      "0000000000000001 00000000 00000001 61 00000000 00000000 0000000000000000 0000000000000000";
  EXPECT_WIRE(reply, bytes);
  EXPECT_EQ(read_clean<service_packet_32_t>(bytes)->records.size(), 1u);
  EXPECT_TRUE(read_clean<service_packet_32_t>("32 01 00000002 00 00000004")->records.empty());
}

TEST(service_packets, items_of_0x66_travel_in_memory_order) {
  service_packet_66_t list(1, 2);
  list.items.push_back(0x0102030405060708);
  std::uint8_t memory[8];
  std::memcpy(memory, &list.items[0], 8);
  auto bytes = base::test::hex("66 00000001 02 00000001");
  bytes.insert(bytes.end(), memory, memory + 8);
  EXPECT_EQ(base::test::wire_of(list), bytes);
  auto back = base::test::read_as<service_packet_66_t>(bytes);
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->items, list.items);
  expect_dropped<service_packet_66_t>("66 00000001 02 00000002 0102030405060708");
}

}  // namespace
}  // namespace app
