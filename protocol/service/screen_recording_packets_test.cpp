#include "protocol/service/screen_recording_packets.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

TEST(screen_recording_packets, command_packet) {
  // All fields empty: 79 bytes after the id, no revision byte.
  const screen_recording_packet_t empty;
  EXPECT_EQ(base::test::wire_of(empty).size(), 1u + 79);
  screen_recording_packet_t command(screen_recording_packet_t::kind_microphone_on);
  command.first_rect = base::rect_t(-2, 0, 0, 0);
  command.user = 501;
  const std::string bytes =
      "7b 00000000 0c 00000000 00000000 00000000 00000000 00"
      "fffffffe 00000000 00000000 00000000 0000000000000000"
      "00000000 00000000 00000000 00000000 00000000 0000000000000000 000001f5 00";
  EXPECT_WIRE(command, bytes);
  auto back = read_clean<screen_recording_packet_t>(bytes);
  EXPECT_EQ(back->kind(), screen_recording_packet_t::kind_microphone_on);
  EXPECT_EQ(back->first_rect.left, -2);
  EXPECT_EQ(back->user, 501u);
  expect_dropped<screen_recording_packet_t>(bytes.substr(0, bytes.size() - 3));
}

TEST(screen_recording_packets, record_packet) {
  const recording_record_packet_t record(1, 2, 3, base::rect_t(0, 0, 4, 5), 6, "r");
  const std::string bytes =
      "7c 00000001 0000000000000002 03 00000000 00000000 00000004 00000005"
      "0000000000000006 00000001 72";
  EXPECT_WIRE(record, bytes);
  EXPECT_EQ(read_clean<recording_record_packet_t>(bytes)->rect.bottom, 5);
}

}  // namespace
}  // namespace app
