#include "protocol/service/session_queue_packet.h"

#include <gtest/gtest.h>

#include "protocol/session/packet_test_util.h"

namespace app {
namespace {

using test::expect_dropped;
using test::read_clean;

// An empty request record: status 255, every number 0, every text empty;
// the last byte apart.
#define REQUEST_HEAD                                                                \
  "00000000 0000000000000000 ff 0000000000000000 0000000000000000 0000000000000000" \
  "00000000 00000000 00000000 00000000 00000000 00000000 00000000"                  \
  "0000000000000000 00000000 0000000000000000 00000000"                             \
  "0000000000000000 0000000000000000 0000000000000000 0000000000000000"             \
  "00000000 00000000 "
constexpr const char* empty_request = REQUEST_HEAD "00";

TEST(session_queue_packet, payload_by_command) {
  session_queue_packet_t accept(0);
  accept.sequence = 1;
  EXPECT_WIRE(accept, "78 00000001 00 00");  // 7 bytes
  session_queue_packet_t fetch(15);
  fetch.third_value = 3;
  fetch.filter = 4;
  EXPECT_WIRE(fetch, "78 00000000 0f 00000000 00000000 00000000 00000003 04");
  session_queue_packet_t reject(4);
  reject.request_text = "r";
  reject.reason = 2;
  EXPECT_WIRE(reject, "78 00000000 04 00000001 72 02");
  session_queue_packet_t support(5);
  support.flag = true;
  EXPECT_WIRE(support, std::string("78 00000000 05") + empty_request + "01");
  session_queue_packet_t extend(10);
  extend.value64 = 9;
  EXPECT_WIRE(extend, "78 00000000 0a 00000000 0000000000000009");
  session_queue_packet_t twelve(12);
  EXPECT_WIRE(twelve, "78 00000000 0c 0000000000000000 00 00");

  // Command 200: 6 bytes, read without error.
  EXPECT_WIRE(session_queue_packet_t(200), "78 00000000 c8");
  read_clean<session_queue_packet_t>("78 00000000 c8");
  auto ids = read_clean<session_queue_packet_t>(
      "78 00000002 0f 00000001 00000002 00000001 0000000000000007 00000003 05");
  EXPECT_EQ(ids->ids, (std::vector<std::uint64_t>{7}));
  EXPECT_EQ(ids->filter, 5);
  expect_dropped<session_queue_packet_t>("78 00000002 04 00000001 72");
}

TEST(session_queue_packet, request_record_round_trip) {
  const std::string bytes = "78 00000000 06 " REQUEST_HEAD "02 00000007 01";
  auto back = read_clean<session_queue_packet_t>(bytes);
  EXPECT_EQ(back->request.status, 255);
  // Any non-zero last byte reads as true and is written again as 1.
  EXPECT_TRUE(back->request.serverFlag);
  EXPECT_EQ(back->value32, 7u);
  session_queue_packet_t again(6);
  again.request = back->request;
  again.value32 = 7;
  again.flag = true;
  auto written = base::test::wire_of(again);
  EXPECT_EQ(written[written.size() - 6], 1);
}

}  // namespace
}  // namespace app
