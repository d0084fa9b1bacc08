#include <gtest/gtest.h>

#include "base/error/exception.h"
#include "base/wire/wire_test_util.h"
#include "rpc/core/except.h"
#include "rpc/net/service/frames.h"
#include "rpc/net/service/handshake_packet.h"
#include "rpc/net/service/result_mapping.h"

namespace quiver_impl {
namespace {

using base::test::hex;
using base::test::read_as;
using base::test::wire_of;
namespace rc = quiver::rc;

base::test::bytes_t bytes(const base::auto_blob_t& blob) {
  return base::test::bytes_t(blob.data(), blob.data() + blob.size());
}

base::auto_blob_t blob(const base::test::bytes_t& bytes) {
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

TEST(handshake_packet, wire_text_and_checks) {
  const tqnet_handshake_packet_t hello(0x01020304, handshake_hello);
  EXPECT_EQ(wire_of(hello), hex("ff 00 0000000001020304 01"));
  EXPECT_EQ(hello.to_string(), "client_id: 16909060, handshake_type: 1");
  auto back = read_as<tqnet_handshake_packet_t>(hex("ff 00 0000000000000007 03"));
  ASSERT_FALSE(back.failed);
  EXPECT_EQ(back.packet->client_id, 7u);
  EXPECT_EQ(back.packet->handshake_type, 3);
  EXPECT_TRUE(read_as<tqnet_handshake_packet_t>(hex("ff 00 00000000000000")).failed);
  // Another revision is refused as the registry expects.
  EXPECT_THROW(read_as<tqnet_handshake_packet_t>(hex("ff 01 0000000000000007 01")),
               base::prot::invalid_revision_t);

  // The id must be the transport's, 32-bit, and the type must fit the side.
  EXPECT_TRUE(handshake_fits(hello, 0x01020304, true));
  EXPECT_FALSE(handshake_fits(hello, 0x01020305, true));
  EXPECT_FALSE(handshake_fits(hello, 0x01020304, false));
  const tqnet_handshake_packet_t big(0x100000001ull, handshake_hello);
  EXPECT_FALSE(handshake_fits(big, 0x100000001ull, true));
  EXPECT_FALSE(handshake_fits(tqnet_handshake_packet_t(0, handshake_hello), 0, true));
  EXPECT_TRUE(handshake_fits(tqnet_handshake_packet_t(9, handshake_rejected), 9, false));
  EXPECT_FALSE(handshake_fits(tqnet_handshake_packet_t(9, 4), 9, false));
}

TEST(connection_frames, byte_forms_and_reading) {
  EXPECT_EQ(bytes(storage_request_frame(0x1122, quiver::guid_t{3, 4})),
            hex("01 0000000000001122 0000000000000003 0000000000000004"));
  const quiver::object_ref_t ref{{1, 2, 3, 4}, {5, 6}, 7, 8};
  const auto reply = bytes(storage_reply_frame(9, ref));
  ASSERT_EQ(reply.size(), 1u + 8 + 64);
  EXPECT_EQ(base::test::bytes_t(reply.begin(), reply.begin() + 17),
            hex("02 0000000000000009 00000004 0000003c"));
  const rpc_address_logout_t logout{{1, 2, 3, 4}, -1};
  EXPECT_EQ(bytes(address_logout_frame(logout)),
            hex("06 00000002 00000024 00000004 00000018 00000001 00000002 00000003 "
                "0000000000000004 ffffffff"));
  EXPECT_EQ(bytes(close_request_frame()), hex("08"));
  EXPECT_EQ(bytes(close_reject_frame()), hex("09"));

  frame_t r = read_frame(storage_reply_frame(9, ref));
  EXPECT_TRUE(r.known);
  EXPECT_EQ(r.request_id, 9u);
  EXPECT_EQ(r.reference, ref);
  r = read_frame(storage_request_frame(5, quiver::guid_t{3, 4}));
  EXPECT_EQ(r.object_id, (quiver::guid_t{3, 4}));
  r = read_frame(address_logout_frame(logout));
  EXPECT_EQ(r.logout.address, logout.address);
  EXPECT_EQ(r.logout.result, -1);
  r = read_frame(blob(hex("05 00000004 00000018 00000001 00000002 00000003 0000000000000004 aa")));
  EXPECT_EQ(r.kind, frame_data);
  EXPECT_EQ(r.address, (quiver::rpc_address_t{1, 2, 3, 4}));
  for (std::uint8_t kind : {0, 3, 4, 7, 10, 255}) {
    EXPECT_FALSE(read_frame(blob({kind})).known) << int(kind);
  }

  // Short frames fail with the stream's boundary error.
  for (const auto& bad : {hex(""), hex("01 00000000"), hex("02 0000000000000001 00000004"),
                          hex("05 00000004 00000018 00000001"), hex("06 00000002")}) {
    try {
      read_frame(blob(bad));
      ADD_FAILURE();
    } catch (const quiver::except_t& e) {
      EXPECT_EQ(e.code(), rc::read_boundary_error);
    }
  }
}

TEST(result_mapping, table) {
  struct row_t {
    std::int32_t category;
    std::uint32_t code;
    std::uint32_t mapped;
  };
  const row_t rows[] = {
      {0, 1, 0},
      {0, 12, rc::client_id_offline},
      {0, 3, rc::socket_closed},  // result_closed: a close, not a bad id
      {1, 3, rc::invalid_client_id},
      {0, 34, rc::client_id_offline},
      {1, 34, rc::client_id_offline},
      {1, 1, rc::socket_closed},
      {1, 12, rc::socket_closed},
      {0, 99, rc::socket_closed},
      {2, 3, rc::socket_closed},
      {6, 34, rc::socket_closed},
      {-1, 3, rc::socket_closed},
  };
  for (const row_t& row : rows) {
    EXPECT_EQ(map_socket_result(result_t::from_category_code(row.category, row.code)), row.mapped)
        << row.category << "." << row.code;
  }
  // A close report is never a success.
  EXPECT_EQ(close_report_code(result_t::from_result_code(1)), rc::socket_closed);
  EXPECT_EQ(close_report_code(result_t::from_tqnet_code(34)), rc::client_id_offline);
}

}  // namespace
}  // namespace quiver_impl
