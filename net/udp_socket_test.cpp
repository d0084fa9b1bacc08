#include "net/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/logging/log_test_util.h"
#include "net/net_test_util.h"

namespace tqnet {
namespace {

using test::receive_matching;
using test::run_on_fiber;

udp_socket_t::data_msg_t* next_datagram(udp_socket_t& socket, fiber::msg_ref_t& hold) {
  hold = receive_matching([&](const fiber::msg_ref_t& m) {
    auto* d = fiber::msg_cast<udp_socket_t::data_msg_t>(m);
    return d && d->socket == &socket;
  });
  return fiber::msg_cast<udp_socket_t::data_msg_t>(hold);
}

TEST(udp_socket, only_ip_addresses_are_sent_to) {
  run_on_fiber([](fiber::scheduler_t&) {
    udp_socket_t socket;
    socket.set_logging(false);
    EXPECT_FALSE(socket.send_to(net_address_t::host("localhost", 9), "x", 1));
    EXPECT_FALSE(socket.send_to(net_address_t(123u), "x", 1));
    EXPECT_EQ(socket.descriptor(), -1);
  });
}

class udp_socket_log_test : public base::test::log_fixture {};

TEST_F(udp_socket_log_test, silenced_logging_writes_nothing) {
  run_on_fiber([](fiber::scheduler_t&) {
    udp_socket_t quiet;
    quiet.set_logging(false);
    EXPECT_FALSE(quiet.send_to(net_address_t::host("quiet-host", 9), "x", 1));
    udp_socket_t loud;
    EXPECT_FALSE(loud.send_to(net_address_t::host("loud-host", 9), "x", 1));
  });
  const std::string log = contents();
  EXPECT_EQ(log.find("quiet-host"), std::string::npos);
  EXPECT_NE(log.find("loud-host"), std::string::npos);
}

TEST(udp_socket, loopback_datagrams_arrive_whole_with_their_sender) {
  run_on_fiber([](fiber::scheduler_t&) {
    udp_socket_t receiver;
    udp_socket_t sender;
    ASSERT_TRUE(receiver.bind(net_address_t::from_text("127.0.0.1:0")));
    ASSERT_TRUE(sender.bind(net_address_t::from_text("127.0.0.1:0")));
    const net_address_t to(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)),
                           receiver.local_port());
    // An empty datagram is consumed and delivered, then the next one follows.
    ASSERT_TRUE(sender.send_to(to, "", 0));
    ASSERT_TRUE(sender.send_to(to, "ping", 4));
    std::vector<std::uint8_t> big(60000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(sender.send_to(to, big.data(), static_cast<std::uint32_t>(big.size())));

    fiber::msg_ref_t hold;
    auto* empty = next_datagram(receiver, hold);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data.size(), 0u);
    auto* ping = next_datagram(receiver, hold);
    ASSERT_NE(ping, nullptr);
    ASSERT_EQ(ping->data.size(), 4u);
    EXPECT_EQ(std::memcmp(ping->data.data(), "ping", 4), 0);
    EXPECT_STREQ(ping->from.to_string().c_str(),
                 ("127.0.0.1:" + std::to_string(sender.local_port())).c_str());
    auto* whole = next_datagram(receiver, hold);
    ASSERT_NE(whole, nullptr);
    ASSERT_EQ(whole->data.size(), big.size());
    EXPECT_EQ(std::memcmp(whole->data.data(), big.data(), big.size()), 0);
  });
}

TEST(udp_socket, family_is_fixed_by_the_first_use) {
  run_on_fiber([](fiber::scheduler_t&) {
    udp_socket_t socket;
    socket.set_logging(false);
    ASSERT_TRUE(socket.bind(net_address_t::from_text("[::1]:0")));
    EXPECT_TRUE(socket.is_ipv6());
    EXPECT_FALSE(socket.send_to(net_address_t::from_text("127.0.0.1:9"), "x", 1));
  });
}

TEST(udp_socket, multicast_on_loopback_reaches_a_second_socket) {
  run_on_fiber([](fiber::scheduler_t&) {
    udp_socket_t member;
    udp_socket_t sender;
    ASSERT_TRUE(member.bind(net_address_t::from_text("0.0.0.0:0")));
    const net_address_t group = net_address_t::from_text("239.255.77.77");
    if (!member.join_group(group)) GTEST_SKIP() << "no multicast route here";
    ASSERT_TRUE(sender.bind(net_address_t::from_text("0.0.0.0:0")));
    ASSERT_TRUE(sender.set_multicast_loop(1));
    net_address_t to(group.to_ip_address(), member.local_port());
    if (!sender.send_to(to, "hello", 5)) GTEST_SKIP() << "no multicast route here";
    fiber::msg_ref_t hold;
    auto* got = next_datagram(member, hold);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got->data.data()), got->data.size()),
              "hello");
    EXPECT_TRUE(member.leave_group(group));
  });
}

}  // namespace
}  // namespace tqnet
