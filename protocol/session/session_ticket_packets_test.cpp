#include "protocol/session/session_ticket_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(session_ticket_packets, both_carry_the_session_id_and_the_secret) {
  const std::uint8_t secret[] = {0x5a, 0xa5, 0x01};
  EXPECT_WIRE(session_announce_packet_t(7, base::auto_blob_t(secret, 3)),
              "a0 00000007 00000003 5aa501");
  EXPECT_WIRE(session_ticket_packet_t(0x01020304, base::auto_blob_t(secret, 3)),
              "a1 01020304 00000003 5aa501");
  auto back = read_clean<session_ticket_packet_t>("a1 00000009 00000002 abcd");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->session_id, 9u);
  EXPECT_EQ(back->secret.to_hex(), base::string_t("abcd"));
  // A length past the end is refused whole, never read beyond the frame.
  expect_dropped<session_ticket_packet_t>("a1 00000009 00000020 abcd");
  expect_dropped<session_announce_packet_t>("a0 000000");
}

}  // namespace
}  // namespace app
