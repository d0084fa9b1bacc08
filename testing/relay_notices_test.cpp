// The relay's own notices, byte by byte, and the wake responder's answers.

#include "testing/relay_notices.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/wire/wire_test_util.h"
#include "testing/udp_wake_responder.h"

namespace testing {
namespace {

using base::test::hex;

TEST(relay_notices, golden_bytes) {
  EXPECT_EQ(alias_notice_packet(1, "al"), hex("12 00 0001 00000002 616c"));
  EXPECT_EQ(alias_notice_packet(0, "al"), hex("12 00 0000"));
  device_id_t id{};
  id[0] = 0xaa;
  id[15] = 0xbb;
  const std::string id_hex = "aa000000000000000000000000000000bb";
  EXPECT_EQ(wake_devices_packet(1, 9, {{0xc0a80114, id}}),
            hex("17 00 01 00000009 00000001 c0a80114 " + id_hex.substr(0, 30) + "bb"));
  EXPECT_EQ(wake_devices_packet(2, 0, {{0xc0a80114, id}, {0, id}}),
            hex("17 00 02 00000000 00000002 " + id_hex.substr(0, 30) + "bb " +
                id_hex.substr(0, 30) + "bb"));
  EXPECT_EQ(wake_devices_packet(3, 0, {{0, id}}), hex("17 00 03"));
  EXPECT_EQ(server_notification_packet(1, 2, {3}),
            hex("2e 00 0001 0000000000000002 00000001 0000000000000003"));
  EXPECT_EQ(server_notification_packet(2, 2, {3}), hex("2e 00 0002 0000000000000002"));
  EXPECT_EQ(wol_wake_packet(4, {{1, 2, 3, 4, 5, 6}}), hex("34 00 00000004 00000001 010203040506"));
  EXPECT_EQ(motd_packet(1, 2), hex("39 00 0000000000000001 00000002"));
  EXPECT_EQ(client_notification_packet(1, 2, 3, 4, {0x7a}),
            hex("3a 00 00000001 0000000000000002 00000003 00000004 00000001 7a"));
  EXPECT_EQ(session_report_answer_packet(1, 5), hex("55 00 01 00000005"));

  config_section_t plain;
  plain.first = 1;
  plain.second = 2;
  plain.third = 3;
  plain.entries.push_back({4, 5, "k", "v"});
  config_section_t is_signed;
  is_signed.flags = 1;
  is_signed.scheme = 2;
  is_signed.signature = {0x5a};
  EXPECT_EQ(config_packet(7, 1, {plain, is_signed}),
            hex("3d 01 00000007 01 00000000 00000002"
                " 00000000 00000001 00000002 0003 00000001 0004 0005 00000001 6b 00000001 76"
                " 00000001 00000000 00000000 0000 00000000 02 00 00000001 5a"));
  EXPECT_EQ(config_packet(7, 23, {plain}), hex("3d 01 00000007 17"));
  EXPECT_EQ(config_fields({}), hex("00000000 00000000"));
}

// A UDP socket of the test on loopback; the answer within the limit, or empty.
bytes_t ask(std::uint16_t port, const bytes_t& request) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  bytes_t answer;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 300) > 0) {
    std::uint8_t buffer[64];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) answer.assign(buffer, buffer + got);
  }
  ::close(fd);
  return answer;
}

TEST(udp_wake_responder, answers_known_devices_with_their_mac) {
  udp_wake_responder_t responder("127.0.0.1", 0);  // any port: no privilege needed here
  ASSERT_TRUE(responder.bound());
  device_id_t id{};
  id[3] = 0x42;
  responder.add_device(id, {1, 2, 3, 4, 5, 6});
  bytes_t request{6};
  request.insert(request.end(), id.begin(), id.end());
  EXPECT_EQ(ask(responder.port(), request), hex("07 010203040506"));
  responder.set_answer_size(20);
  EXPECT_EQ(ask(responder.port(), request), hex("07 010203040506 00000000000000000000000000"));
  responder.set_answer_size(6);
  EXPECT_EQ(ask(responder.port(), request), hex("07 0102030405"));
  // Unknown device, wrong first byte, short request: recorded, no answer.
  bytes_t unknown = request;
  unknown[1] = 0x99;
  EXPECT_TRUE(ask(responder.port(), unknown).empty());
  bytes_t wrong = request;
  wrong[0] = 5;
  EXPECT_TRUE(ask(responder.port(), wrong).empty());
  EXPECT_TRUE(ask(responder.port(), hex("06 01")).empty());
  ASSERT_TRUE(responder.wait_for(6, std::chrono::milliseconds(1000)));
  EXPECT_EQ(responder.received()[0].bytes, request);
  EXPECT_EQ(responder.received()[0].from_address, "127.0.0.1");
}

}  // namespace
}  // namespace testing
