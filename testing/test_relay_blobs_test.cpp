// Chunked blob transfer from the test relay, through a raw client.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "base/wire/wire_test_util.h"
#include "testing/raw_relay_client.h"
#include "testing/test_relay.h"

namespace testing {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds wait{5000};

bytes_t by_name(std::uint32_t id, std::uint8_t kind, const std::string& name) {
  return wire_writer_t().u8(0x1F).u8(0).u32(id).u8(kind).u32(0).str(name).take();
}

bytes_t by_handle(std::uint32_t id, std::uint8_t kind, std::uint32_t handle, std::uint32_t index) {
  wire_writer_t w;
  w.u8(0x1F).u8(0).u32(id).u8(kind).u32(handle);
  if (kind == 3) w.u32(index);
  return w.take();
}

struct blob_fixture_t : ::testing::Test {
  test_relay_t relay{{{"r1", "127.0.0.1", 0}}};
  raw_relay_client_t client;
  bytes_t content;

  void SetUp() override {
    accept_spec_t accept;
    ASSERT_TRUE(client.connect(relay.address("r1"), relay.port("r1"), relay.ca_pem()));
    ASSERT_TRUE(client.hello(0x81, accept));
    for (int i = 0; i < 1000; ++i) content.push_back(static_cast<std::uint8_t>(i * 7));
  }
  // The reply to request `id`: its code and the reader after it.
  bytes_t reply(std::uint32_t id, std::uint8_t& code) {
    bytes_t packet;
    EXPECT_TRUE(client.read_packet(0x20, packet, wait));
    EXPECT_EQ(request_id_of(packet), id);
    code = packet.size() > 6 ? packet[6] : 0;
    return bytes_t(packet.begin() + std::min<long>(7, static_cast<long>(packet.size())),
                   packet.end());
  }
};

TEST_F(blob_fixture_t, information_open_chunks_and_close) {
  blob_spec_t blob;
  blob.name = "pkg";
  blob.content = content;
  blob.chunk_size = 300;
  relay.add_blob(blob);
  std::uint8_t code = 0;
  ASSERT_TRUE(client.send_packet(by_name(1, 1, "pkg")));
  bytes_t fields = reply(1, code);
  ASSERT_EQ(code, 1);
  wire_reader_t info(fields);
  EXPECT_EQ(info.u8(), 1u);
  info.u32();
  EXPECT_EQ(info.u32(), 1000u);
  EXPECT_EQ(info.u32(), 300u);
  bytes_t digest(SHA256_DIGEST_LENGTH);
  SHA256(content.data(), content.size(), digest.data());
  EXPECT_EQ(info.buf(), digest);

  ASSERT_TRUE(client.send_packet(by_name(2, 2, "pkg")));
  fields = reply(2, code);
  ASSERT_EQ(code, 1);
  wire_reader_t open(fields);
  EXPECT_EQ(open.u8(), 2u);
  open.u32();
  const std::uint32_t handle = open.u32();

  bytes_t joined;
  for (std::uint32_t index = 0; index < 4; ++index) {
    ASSERT_TRUE(client.send_packet(by_handle(10 + index, 3, handle, index)));
    fields = reply(10 + index, code);
    ASSERT_EQ(code, 1);
    wire_reader_t chunk(fields);
    EXPECT_EQ(chunk.u8(), 3u);
    const bytes_t bytes = chunk.buf();
    EXPECT_EQ(bytes.size(), index < 3 ? 300u : 100u);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(joined, content);
  ASSERT_TRUE(client.send_packet(by_handle(20, 3, handle, 4)));  // past the end
  reply(20, code);
  EXPECT_EQ(code, 23);
  ASSERT_TRUE(client.send_packet(by_handle(21, 4, handle, 0)));
  reply(21, code);
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(client.send_packet(by_handle(22, 3, handle, 0)));  // closed handle
  reply(22, code);
  EXPECT_EQ(code, 23);
  ASSERT_TRUE(client.send_packet(by_name(23, 1, "other")));
  reply(23, code);
  EXPECT_EQ(code, 23);
}

TEST_F(blob_fixture_t, chunks_out_of_order_failed_and_stalled) {
  blob_spec_t blob;
  blob.name = "pkg";
  blob.content = content;
  blob.chunk_size = 100;
  blob.reorder_batch = 3;
  blob.fail_chunk = 5;
  blob.stall_chunk = 6;
  relay.add_blob(blob);
  std::uint8_t code = 0;
  ASSERT_TRUE(client.send_packet(by_name(1, 2, "pkg")));
  const bytes_t fields = reply(1, code);
  wire_reader_t open(fields);
  open.u8();
  open.u32();
  const std::uint32_t handle = open.u32();
  for (std::uint32_t index = 0; index < 3; ++index)
    ASSERT_TRUE(client.send_packet(by_handle(10 + index, 3, handle, index)));
  for (std::uint32_t id : {12u, 11u, 10u}) {
    reply(id, code);
    EXPECT_EQ(code, 1);
  }
  // A lone held chunk goes out after a short hold.
  ASSERT_TRUE(client.send_packet(by_handle(13, 3, handle, 3)));
  reply(13, code);
  EXPECT_EQ(code, 1);
  ASSERT_TRUE(client.send_packet(by_handle(15, 3, handle, 5)));
  reply(15, code);
  EXPECT_EQ(code, 23);
  ASSERT_TRUE(client.send_packet(by_handle(16, 3, handle, 6)));
  bytes_t packet;
  EXPECT_FALSE(client.read_packet(0x20, packet, milliseconds(200)));
}

}  // namespace
}  // namespace testing
