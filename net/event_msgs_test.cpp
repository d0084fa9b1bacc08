// Events that share a name across components are classes of their own: a
// loop waiting for one component's close or data never takes another's.

#include <gtest/gtest.h>

#include <string>

#include "net/framing/packet_endpoint.h"
#include "net/stream.h"
#include "net/tcp_socket.h"
#include "net/udp_socket.h"

namespace tqnet {
namespace {

template <class A, class B>
void expect_apart(const char* name) {
  SCOPED_TRACE(name);
  EXPECT_NE(A::type_id(), B::type_id());
  EXPECT_STREQ(A::msg_name, name);
  EXPECT_STREQ(B::msg_name, name);
}

TEST(event_msgs, equal_names_are_distinct_types) {
  expect_apart<stream_t::close_msg_t, packet_endpoint_t::close_msg_t>("close_msg_t");
  expect_apart<stream_t::error_msg_t, udp_socket_t::error_msg_t>("error_msg_t");
  expect_apart<udp_socket_t::data_msg_t, packet_endpoint_t::data_msg_t>("data_msg_t");
  expect_apart<tcp_socket_t::connect_msg_t, packet_endpoint_t::connect_msg_t>("connect_msg_t");

  // An endpoint's close is not a stream's close, though both are stream events.
  fiber::msg_ref_t endpoint_close(
      new packet_endpoint_t::close_msg_t(nullptr, result_t::from_result_code(result_closed)));
  EXPECT_FALSE(endpoint_close->is_a(stream_t::close_msg_t::type_id()));
  EXPECT_TRUE(endpoint_close->is_a(packet_endpoint_t::close_msg_t::type_id()));
  EXPECT_EQ(std::string(endpoint_close->name().c_str()), "close_msg_t");
  fiber::msg_ref_t stream_close(new stream_t::close_msg_t(nullptr));
  EXPECT_FALSE(stream_close->is_a(packet_endpoint_t::close_msg_t::type_id()));
}

}  // namespace
}  // namespace tqnet
