#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/error/exception.h"
#include "base/memory/byte_buffer.h"
#include "base/net/ip_address.h"
#include "base/net/mac_address.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace {

using base::ip_address_t;

ip_address_t addr(const char* text) {
  ip_address_t a;
  EXPECT_TRUE(a.parse(text)) << text;
  return a;
}

std::vector<uint8_t> bytes_of(const base::byte_buffer_t& buffer) {
  const uint8_t* p = buffer.peek(buffer.size());
  return std::vector<uint8_t>(p, p + buffer.size());
}

TEST(ip_address_stream, big_endian_carries_network_order) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  addr("192.168.1.2").write(writer);
  addr("::1").write(writer);
  ip_address_t(7).write(writer);
  std::vector<uint8_t> expected = {0, 192, 168, 1, 2, 1};
  for (int i = 0; i < 15; ++i) expected.push_back(0);
  expected.push_back(1);
  expected.push_back(7);
  EXPECT_EQ(bytes_of(buffer), expected);

  base::prot::data_reader_be_t reader(buffer);
  ip_address_t a(ip_address_t::family_v6);
  a.read(reader);
  EXPECT_TRUE(a == addr("192.168.1.2"));
  a.read(reader);
  EXPECT_TRUE(a == addr("::1"));
  EXPECT_FALSE(reader.failed());
  // The unknown family marks the reader failed and leaves the value.
  a.read(reader);
  EXPECT_TRUE(reader.failed());
  EXPECT_TRUE(a == addr("::1"));
}

TEST(ip_address_stream, little_endian_round_trip) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_le_t writer(buffer);
  addr("10.20.30.40").write(writer);
  addr("fe80::1:2:3").write(writer);
  const std::vector<uint8_t> written = bytes_of(buffer);
  ASSERT_GE(written.size(), 5u);
  const std::vector<uint8_t> v4(written.begin(), written.begin() + 5);
  EXPECT_EQ(v4, (std::vector<uint8_t>{0, 40, 30, 20, 10}));

  base::prot::data_reader_le_t reader(buffer);
  ip_address_t a, b;
  a.read(reader);
  b.read(reader);
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(a == addr("10.20.30.40"));
  EXPECT_TRUE(b == addr("fe80::1:2:3"));
}

TEST(ip_address_stream, truncated_input) {
  const uint8_t cases[][4] = {{0, 1, 2, 3}, {1, 0, 0, 0}};
  for (const auto& bytes : cases) {
    base::prot::data_reader_be_t reader(bytes, 4);
    ip_address_t a = addr("9.9.9.9");
    a.read(reader);
    EXPECT_TRUE(reader.failed());
    EXPECT_TRUE(a == addr("9.9.9.9"));
  }
  const uint8_t unknown[] = {2, 0, 0, 0, 0};
  base::prot::data_reader_be_t reader(unknown, sizeof unknown);
  reader.set_throw_on_error(true);
  ip_address_t a;
  EXPECT_THROW(a.read(reader), base::prot::data_stream_exception_t);
}

TEST(mac_address, text_and_stream) {
  const uint8_t raw[6] = {0x00, 0x1b, 0x63, 0xaa, 0xfe, 0x09};
  const base::mac_address_t mac(raw);
  EXPECT_STREQ(mac.to_string().c_str(), "00:1b:63:aa:fe:09");
  EXPECT_STREQ(base::mac_address_t(nullptr).to_string().c_str(), "00:00:00:00:00:00");

  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  mac.write(writer);
  EXPECT_EQ(bytes_of(buffer), std::vector<uint8_t>(raw, raw + 6));
  base::prot::data_reader_be_t reader(buffer);
  base::mac_address_t back;
  back.read(reader);
  EXPECT_TRUE(back == mac);

  base::prot::data_reader_be_t short_reader(raw, 5);
  base::mac_address_t untouched;
  untouched.read(short_reader);
  EXPECT_TRUE(short_reader.failed());
  EXPECT_TRUE(untouched == base::mac_address_t());
}

}  // namespace
