#include "net/packets/relay_requests.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/wire/wire_test_util.h"
#include "net/packets/config_request.h"

namespace tqnet {
namespace {

using base::test::hex;
using base::test::wire_of;

base::mac_address_t mac(uint8_t last) {
  const uint8_t bytes[6] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, last};
  return base::mac_address_t(bytes);
}

template <class T>
std::unique_ptr<packet_t> with_id(T* packet, uint32_t id = 0x0a0b0c0d) {
  packet->request_id = id;
  return std::unique_ptr<packet_t>(packet);
}

TEST(relay_requests, writers_are_byte_exact) {
  const uint8_t device[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const struct {
    const char* name;
    std::function<std::unique_ptr<packet_t>()> build;
    const char* bytes;
  } cases[] = {
      {"04", [] { return with_id(new packet_04_t("me@team")); },
       "04 00 0a0b0c0d 00000007 6d65407465616d"},
      {"06 by id", [] { return with_id(new peer_info_request_t(net_address_t(123u), 1)); },
       "06 01 0a0b0c0d 01 0000007b 00000001"},
      {"06 by alias",
       [] { return with_id(new peer_info_request_t(net_address_t::alias_of("a@b"), 0)); },
       "06 01 0a0b0c0d 02 00000003 614062 00000000"},
      {"15", [] { return with_id(new packet_15_t(0, 77)); }, "15 00 0a0b0c0d 00000000 0000004d"},
      {"18 kind 1", [] { return with_id(new wake_request_t(1)); }, "18 00 0a0b0c0d 01 00000000"},
      {"18 kind 2",
       [&] {
         return with_id(new wake_request_t(device, {mac(1), mac(2)}));
       },
       "18 00 0a0b0c0d 02 00000000 0102030405060708090a0b0c0d0e0f10 00000002 "
       "a0a1a2a3a401 a0a1a2a3a402"},
      {"1d",
       [] {
         return with_id(new id_list_request_t({5, 6}));
       },
       "1d 00 0a0b0c0d 00000000 00000002 00000005 00000006"},
      {"1f kind 2", [] { return with_id(new update_request_t(2, 1, "pkg")); },
       "1f 00 0a0b0c0d 02 00000001 00000003 706b67"},
      {"1f kind 3", [] { return with_id(new update_request_t(3, 9, "", 4)); },
       "1f 00 0a0b0c0d 03 00000009 00000004"},
      {"1f kind 4", [] { return with_id(new update_request_t(4, 9)); },
       "1f 00 0a0b0c0d 04 00000009"},
      {"1f kind 5", [] { return with_id(new update_request_t(5, 9)); }, "1f 00 0a0b0c0d 05"},
      {"21", [] { return with_id(new version_query_t(1, 0, 4, "x")); },
       "21 00 0a0b0c0d 01 00000000 04 00000001 78"},
      {"23 kind 1", [] { return with_id(new packet_23_t(1, 0, 0x1122334455667788)); },
       "23 00 0a0b0c0d 01 00000000 1122334455667788"},
      {"23 kind 2", [] { return with_id(new packet_23_t(2, 0, 1, "t")); },
       "23 00 0a0b0c0d 02 00000000 0000000000000001 00000001 74"},
      {"25", [] { return with_id(new packet_25_t()); }, "25 00 0a0b0c0d 00"},
      {"27", [] { return with_id(new packet_27_t(3)); }, "27 00 0a0b0c0d 0000000000000003"},
      {"2c by name", [] { return with_id(new value_request_t(base::string_t("k"))); },
       "2c 01 0a0b0c0d 00000000 00 00000001 6b"},
      {"2c by number", [] { return with_id(new value_request_t(7u)); },
       "2c 01 0a0b0c0d 00000000 01 00000007"},
      {"2f short",
       [] {
         auto* p = new packet_2f_t();
         p->value = 0x2;
         p->text = "a";
         return with_id(p);
       },
       "2f 03 0a0b0c0d 0000000000000002 00000001 61 0000000000000000"},
      {"2f long",
       [] {
         auto* p = new packet_2f_t();
         p->value = 0x1;
         p->text = "a";
         p->second_text = "b";
         p->channel = 2;
         p->number = 3;
         return with_id(p);
       },
       "2f 03 0a0b0c0d 0000000000000001 00000001 61 00000001 62 00000002 0003"},
      {"31", [] { return std::unique_ptr<packet_t>(new packet_31_t(5, "x")); },
       "31 00 00000005 00000000 00000001 78"},
      {"32 kind 1",
       [] {
         auto* p = new packet_32_t(packet_32_t::kind_register_macs);
         p->macs = {mac(9)};
         return with_id(p);
       },
       "32 00 0a0b0c0d 01 00000000 00000001 a0a1a2a3a409"},
      {"32 kind 3",
       [] {
         auto* p = new packet_32_t(packet_32_t::kind_set_group);
         p->ids = {8};
         return with_id(p);
       },
       "32 00 0a0b0c0d 03 00000000 00000001 00000008"},
      {"32 kind 6", [] { return with_id(new packet_32_t(packet_32_t::kind_value, 1)); },
       "32 00 0a0b0c0d 06 00000000 01"},
      {"32 kind 8", [] { return with_id(new packet_32_t(packet_32_t::kind_set_mode, 2)); },
       "32 00 0a0b0c0d 08 00000000 02"},
      {"32 kind 7", [] { return with_id(new packet_32_t(7, 2)); }, "32 00 0a0b0c0d 07 00000000"},
      {"3a", [] { return with_id(new packet_3a_t(1, 2, base::auto_blob_t("b", 1))); },
       "3a 00 0a0b0c0d 0000000000000000 00000001 00000002 00000001 62"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wire_of(*c.build()), hex(c.bytes)) << c.name;
  }
}

TEST(relay_requests, peer_look_up_needs_an_id_or_alias) {
  EXPECT_TRUE(peer_info_request_t(net_address_t(5u), 1).is_sendable());
  EXPECT_FALSE(peer_info_request_t(net_address_t::host("h.example"), 1).is_sendable());
  EXPECT_FALSE(peer_info_request_t(net_address_t(), 1).is_sendable());
}

TEST(relay_requests, received_0x3a_reads_from_bytes) {
  auto read = base::test::read_as<packet_3a_t>(
      hex("3a 00 00000001 0000000000000002 00000003 00000004 00000002 6869"));
  ASSERT_FALSE(read.failed);
  EXPECT_EQ(read.packet->value, 2u);
  EXPECT_EQ(read.packet->second, 4u);
  EXPECT_EQ(read.packet->blob, base::auto_blob_t("hi", 2));
  EXPECT_TRUE(base::test::read_as<packet_3a_t>(
                  hex("3a 00 00000001 0000000000000002 00000003 00000004 00000009 6869"))
                  .failed);
}

TEST(config_request, names_the_held_sections) {
  config_packet_t cached;
  config_section_t a, b;
  a.id = 1, a.state = 2, a.substate = 3;
  b.id = 4, b.state = 5, b.substate = 6;
  cached.sections.append(a);
  cached.sections.append(b);
  config_request_t request("client");
  request.request_id = 7;
  request.hold(cached);
  EXPECT_EQ(wire_of(request), hex("3c 01 00000007 0000000000000000 00000006 636c69656e74 00000000 "
                                  "00000002 00000001 00000002 0003 00000004 00000005 0006"));
}

}  // namespace
}  // namespace tqnet
