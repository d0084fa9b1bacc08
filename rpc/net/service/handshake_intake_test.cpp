#include "rpc/net/service/handshake_intake.h"

#include <gtest/gtest.h>

#include "net/packet_msg.h"
#include "net/packets/peer_packets.h"

namespace quiver_impl {
namespace {

TEST(handshake_intake, only_a_handshake_from_the_same_buffer) {
  // Only the addresses matter here: the message names its source buffer.
  int first_buffer = 0;
  int other_buffer = 0;
  void* source = &first_buffer;
  const auto* buffer = reinterpret_cast<const tqnet::send_buffer_t*>(&first_buffer);
  const auto* other = reinterpret_cast<const tqnet::send_buffer_t*>(&other_buffer);

  tqnet::packet_ref_t hello(new tqnet_handshake_packet_t(42, handshake_hello));
  const fiber::msg_ref_t msg =
      tqnet::make_packet_msg<tqnet_handshake_packet_t>(source, hello, 0, 3);
  const auto packet = handshake_from(msg, buffer);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->client_id, 42u);
  EXPECT_FALSE(handshake_from(msg, other));
  EXPECT_FALSE(handshake_from(msg, nullptr));

  // Another packet type in the first message is not a handshake.
  tqnet::packet_ref_t request(new tqnet::connect_request_t());
  const fiber::msg_ref_t not_ours =
      tqnet::make_packet_msg<tqnet::connect_request_t>(source, request, 0, 3);
  EXPECT_FALSE(handshake_from(not_ours, buffer));
}

}  // namespace
}  // namespace quiver_impl
