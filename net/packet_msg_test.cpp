// Packet messages: per-class type ids inside one family, fields, and the
// blob message beside them.

#include "net/packet_msg.h"

#include <gtest/gtest.h>

#include "net/hello_packets.h"

namespace tqnet {
namespace {

TEST(packet_msg, type_ids_fields_and_ownership) {
  packet_ref_t request(new hello_request_t(1, 3));
  fiber::msg_ref_t msg =
      make_packet_msg<hello_request_t>(reinterpret_cast<void*>(0x1234), request, 0, 0);
  ASSERT_TRUE(msg);
  EXPECT_STREQ(msg->name().c_str(), "packet_msg_t");
  EXPECT_TRUE(msg->is_a(packet_msg_t<hello_request_t>::type_id()));
  EXPECT_TRUE(msg->is_a(packet_msg_base_t::type_id()));
  EXPECT_TRUE(msg->is_a(fiber::msg_t::type_id()));
  EXPECT_FALSE(msg->is_a(packet_msg_t<hello_reply_t>::type_id()));
  EXPECT_FALSE(msg->is_a(blob_msg_t::type_id()));
  EXPECT_NE(packet_msg_t<hello_request_t>::type_id(), packet_msg_t<hello_reply_t>::type_id());

  EXPECT_EQ(*static_cast<void**>(msg->field(0)), reinterpret_cast<void*>(0x1234));
  auto* held = static_cast<base::auto_acquire_t<hello_request_t>*>(msg->field(1));
  EXPECT_EQ(held->get(), request.get());
  EXPECT_EQ(*static_cast<std::uint16_t*>(msg->field(2)), 0);
  EXPECT_EQ(msg->field(4), nullptr);

  // The message holds its own reference; a copy taken out survives it.
  base::auto_acquire_t<hello_request_t> kept = packet_from<hello_request_t>(msg);
  EXPECT_FALSE(packet_from<hello_reply_t>(msg));
  EXPECT_FALSE(packet_from<hello_request_t>(msg, &kept));
  request.reset();
  msg.reset();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->max_version, 3);
  EXPECT_EQ(kept->ref_count(), 1u);

  fiber::msg_ref_t blob(
      new blob_msg_t(reinterpret_cast<void*>(0x1234), base::auto_blob_t("ab", 2), 7, 0));
  EXPECT_TRUE(blob->is_a(received_msg_t::type_id()));
  EXPECT_FALSE(blob->is_a(packet_msg_base_t::type_id()));
  EXPECT_EQ(*static_cast<std::uint16_t*>(blob->field(2)), 7);
}

}  // namespace
}  // namespace tqnet
