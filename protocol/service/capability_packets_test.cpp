#include "protocol/service/capability_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(capability_packets, version_and_texts_by_flags) {
  capabilities_t caps;
  caps.bits = 1;
  caps.os_code = 4;
  // Version 0.0.0 with flags 2: flags 2, no version, the (empty) map.
  EXPECT_WIRE(peer_capabilities_packet_t(caps, string_map_t(), 2 | 0x10),
              "29 0000000000000001 0004 00000002 00000000");
  caps.version_major = 3;
  caps.version_minor = 1;
  EXPECT_WIRE(peer_capabilities_packet_t(caps, string_map_t(), 0),
              "29 0000000000000001 0004 00000001 0003 0001 0000");
  // Ten bytes after the id: capabilities and system code, flags 0.
  auto bare = read_clean<peer_capabilities_packet_t>("29 0000000000000001 0004");
  EXPECT_EQ(bare->flags, 0u);
  EXPECT_EQ(bare->capabilities.os_code, 4);
  auto texts = read_clean<peer_capabilities_packet_t>(
      "29 0000000000000001 0004 00000002 00000001 00000001 6b 00000001 76");
  EXPECT_STREQ(texts->texts.find("k")->c_str(), "v");
  expect_dropped<peer_capabilities_packet_t>("29 0000000000000001 0004 00000001 0003");
}

TEST(capability_packets, notice_and_text_map) {
  EXPECT_WIRE(session_packet_50_t(true, 1, 2), "50 01 00000001 00000002");
  EXPECT_WIRE(text_map_packet_t(string_map_t()), "73 00000000");
  // Two pairs with one key: one entry with the second value.
  auto map =
      read_clean<text_map_packet_t>("73 00000002 00000001 6b 00000001 31 00000001 6b 00000001 32");
  EXPECT_EQ(map->texts.size(), 1u);
  EXPECT_STREQ(map->texts.find("k")->c_str(), "2");
}

}  // namespace
}  // namespace app
