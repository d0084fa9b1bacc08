#include "net/packets/client_info.h"

#include <gtest/gtest.h>

#include "base/system/system_info.h"
#include "base/wire/wire_test_util.h"

namespace tqnet {
namespace {

using base::test::bytes_t;
using base::test::hex;

bytes_t bytes_of(const client_info_t& info) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  info.write(writer);
  return base::test::bytes_of(buffer);
}

client_info_t sample() {
  client_info_t info;
  info.host_name = "desk";
  info.user_name = "ann";
  info.os_description = "OS 1";
  info.os_bits = 64;
  info.installed = true;
  info.cpu_description = "cpu";
  info.cpu_cores = 8;
  info.memory_mb = 16384;
  info.extra_text = "Unknown";
  info.extra_value = 32;
  info.further_texts[5] = "z";
  info.os_type = 4;
  for (uint16_t i = 0; i < 10; ++i) info.displays.push_back({i == 0, uint16_t(100 + i), 50});
  info.filled = true;
  return info;
}

std::string ten_display_tail() {
  std::string tail = "08 ";
  for (int i = 0; i < 8; ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%02x %04x 0032 ", i == 0 ? 1 : 0, 100 + i);
    tail += entry;
  }
  return tail;
}

TEST(client_info, exact_bytes_and_at_most_eight_displays) {
  const bytes_t expected =
      hex("00000002 00000004 6465736b 00000003 616e6e 00000004 4f532031 40 "
          "00000003 637075 08 00004000 00000007 556e6b6e6f776e 20 " +
          ten_display_tail() + "00000000 00000000 00000000 00000000 00000000 00000001 7a 0004");
  EXPECT_EQ(bytes_of(sample()), expected);

  base::prot::data_reader_be_t reader(expected.data(), static_cast<uint32_t>(expected.size()));
  client_info_t read;
  read.read(reader);
  ASSERT_FALSE(reader.failed());
  EXPECT_TRUE(read.filled);
  EXPECT_EQ(read.displays.size(), 8u);
  EXPECT_TRUE(read.installed);
  EXPECT_FALSE(read.flag);
  EXPECT_EQ(read.memory_mb, 16384u);
  EXPECT_EQ(bytes_of(read), expected);  // flags word 0x00000002 again
}

TEST(client_info, copies_hold_nothing_personal) {
  const client_info_t filled = sample();
  const client_info_t copy(filled);
  EXPECT_TRUE(copy.host_name.empty());
  EXPECT_TRUE(copy.user_name.empty());
  EXPECT_EQ(copy.cpu_description, "cpu");
  EXPECT_EQ(copy.displays, filled.displays);
  EXPECT_TRUE(copy.filled);
  // On the bytes: no host name, user name or further text anywhere.
  const bytes_t bytes = bytes_of(copy);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("desk"), std::string::npos);
  EXPECT_EQ(text.find("ann"), std::string::npos);
  EXPECT_EQ(bytes[bytes.size() - 3], 0);  // the last further text is empty

  client_info_t assigned;
  assigned.host_name = "mine";
  assigned = filled;
  EXPECT_EQ(assigned.host_name, "mine");  // assignment keeps its own
  EXPECT_EQ(assigned.memory_mb, 16384u);
  client_info_t& same = assigned;
  assigned = same;  // assignment to itself changes nothing
  EXPECT_EQ(assigned.memory_mb, 16384u);
}

TEST(client_info, truncated_record_is_not_filled) {
  bytes_t bytes = bytes_of(sample());
  bytes.resize(bytes.size() - 1);
  base::prot::data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  client_info_t read;
  read.read(reader);
  EXPECT_TRUE(reader.failed());
  EXPECT_FALSE(read.filled);
  const bytes_t many =
      hex("00000000 00000000 00000000 00000000 00 00000000 00 00000000 00000000 00 ff 01");
  base::prot::data_reader_be_t many_reader(many.data(), static_cast<uint32_t>(many.size()));
  client_info_t none;
  none.read(many_reader);  // 255 displays announced, the bytes of none
  EXPECT_TRUE(many_reader.failed());
  EXPECT_TRUE(none.displays.empty());
}

TEST(client_info, system_fill_and_report) {
  client_info_t info;
  EXPECT_FALSE(info.filled);
  EXPECT_EQ(info.os_type, static_cast<uint16_t>(base::os_type()));
  info.fill_system_info();
  EXPECT_TRUE(info.filled);
  EXPECT_EQ(info.host_name.find("."), base::string_t::npos);
  EXPECT_FALSE(info.user_name.empty());
  EXPECT_EQ(info.extra_text, "Unknown");
  EXPECT_EQ(info.extra_value, 32);
  EXPECT_TRUE(info.os_bits == 64 || info.os_bits == 32);
  const client_info_t s = sample();
  const base::string_t report = s.stats_report();
  EXPECT_EQ(report.find("stats report : {\"primary\":\"1\", \"width\":\"100\", \"height\":\"50\"}"),
            0u);
  EXPECT_NE(report.find("\"os_desc\":\"OS 1\", \"os_bits\":64, \"tq_installed\":1"),
            base::string_t::npos);
}

}  // namespace
}  // namespace tqnet
