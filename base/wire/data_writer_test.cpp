#include "base/wire/data_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"
#include "base/wire/data_reader.h"

namespace base::prot {
namespace {

using bytes_t = std::vector<uint8_t>;

bytes_t written(const byte_buffer_t& buffer) {
  bytes_t out(buffer.size());
  buffer.peek_copy(out.data(), buffer.size());
  return out;
}

// Runs `write` on a big-endian and a little-endian writer and checks both.
void expect_bytes(const std::function<void(data_writer_t&)>& write, const bytes_t& be,
                  const bytes_t& le, const char* what) {
  byte_buffer_t be_buffer;
  byte_buffer_t le_buffer;
  data_writer_be_t be_writer(be_buffer);
  data_writer_le_t le_writer(le_buffer);
  write(be_writer);
  write(le_writer);
  EXPECT_EQ(written(be_buffer), be) << what << " (big-endian)";
  EXPECT_EQ(written(le_buffer), le) << what << " (little-endian)";
}

TEST(data_writer, encodings_in_both_byte_orders) {
  struct case_t {
    const char* what;
    std::function<void(data_writer_t&)> write;
    bytes_t be;
    bytes_t le;
  };
  const case_t cases[] = {
      {"bool",
       [](data_writer_t& w) {
         w.write_bool(true);
         w.write_bool(false);
       },
       {1, 0},
       {1, 0}},
      {"u8", [](data_writer_t& w) { w.write_u8(0xAB); }, {0xAB}, {0xAB}},
      {"i8", [](data_writer_t& w) { w.write_i8(-2); }, {0xFE}, {0xFE}},
      {"u16", [](data_writer_t& w) { w.write_u16(0x1234); }, {0x12, 0x34}, {0x34, 0x12}},
      {"i16", [](data_writer_t& w) { w.write_i16(-257); }, {0xFE, 0xFF}, {0xFF, 0xFE}},
      {"u32",
       [](data_writer_t& w) { w.write_u32(0x12345678); },
       {0x12, 0x34, 0x56, 0x78},
       {0x78, 0x56, 0x34, 0x12}},
      {"i32",
       [](data_writer_t& w) { w.write_i32(-2); },
       {0xFF, 0xFF, 0xFF, 0xFE},
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"u64",
       [](data_writer_t& w) { w.write_u64(0x0102030405060708); },
       {1, 2, 3, 4, 5, 6, 7, 8},
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"i64", [](data_writer_t& w) { w.write_i64(-1); }, bytes_t(8, 0xFF), bytes_t(8, 0xFF)},
      {"float",
       [](data_writer_t& w) { w.write_float(1.0f); },
       {0x3F, 0x80, 0, 0},
       {0, 0, 0x80, 0x3F}},
      {"string",
       [](data_writer_t& w) { w.write_string("abc"); },
       {0, 0, 0, 3, 'a', 'b', 'c'},
       {3, 0, 0, 0, 'a', 'b', 'c'}},
      {"empty string", [](data_writer_t& w) { w.write_string(""); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"blob",
       [](data_writer_t& w) { w.write_blob(auto_blob_t("xyz", 3).slice(1)); },
       {0, 0, 0, 2, 'y', 'z'},
       {2, 0, 0, 0, 'y', 'z'}},
      {"no blob",
       [](data_writer_t& w) { w.write_blob(auto_blob_t()); },
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
      {"raw", [](data_writer_t& w) { w.write_raw("ab", 2); }, {'a', 'b'}, {'a', 'b'}},
      {"sized 8",
       [](data_writer_t& w) { w.write_string_sized("ab", 8); },
       {2, 'a', 'b'},
       {2, 'a', 'b'}},
      {"sized 16",
       [](data_writer_t& w) { w.write_string_sized("ab", 16); },
       {0, 2, 'a', 'b'},
       {2, 0, 'a', 'b'}},
      {"sized 32",
       [](data_writer_t& w) { w.write_string_sized("ab", 32); },
       {0, 0, 0, 2, 'a', 'b'},
       {2, 0, 0, 0, 'a', 'b'}},
      {"upid",
       [](data_writer_t& w) {
         struct {
           uint32_t pid = 0x01020304;
           uint64_t word = 5;
         } id;
         w.write_upid(id);
       },
       {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 5},
       {4, 3, 2, 1, 5, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) expect_bytes(c.write, c.be, c.le, c.what);
}

TEST(data_writer, varints_are_the_same_in_both_orders) {
  struct case_t {
    std::function<uint32_t(data_writer_t&)> write;
    bytes_t bytes;
  };
  const case_t cases[] = {
      {[](data_writer_t& w) { return w.write_varint32(0); }, {0x00}},
      {[](data_writer_t& w) { return w.write_varint32(127); }, {0x7F}},
      {[](data_writer_t& w) { return w.write_varint32(128); }, {0x80, 0x01}},
      {[](data_writer_t& w) { return w.write_varint32(300); }, {0xAC, 0x02}},
      {[](data_writer_t& w) { return w.write_varint32(UINT32_MAX); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {[](data_writer_t& w) { return w.write_varint_i32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
      {[](data_writer_t& w) { return w.write_varint64(UINT64_MAX); },
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
      {[](data_writer_t& w) { return w.write_varint_i64(-2); },
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
  };
  for (const auto& c : cases) {
    for (int order = 0; order < 2; ++order) {
      byte_buffer_t buffer;
      data_writer_be_t be(buffer);
      data_writer_le_t le(buffer);
      data_writer_t& writer = order ? static_cast<data_writer_t&>(le) : be;
      EXPECT_EQ(c.write(writer), c.bytes.size());
      EXPECT_EQ(written(buffer), c.bytes);
    }
  }
}

TEST(data_writer, varint32_size_matches_the_written_count) {
  for (uint32_t value : {0u, 1u, 127u, 128u, 16383u, 16384u, (1u << 21) - 1, 1u << 21,
                         (1u << 28) - 1, 1u << 28, UINT32_MAX}) {
    byte_buffer_t buffer;
    data_writer_le_t writer(buffer);
    EXPECT_EQ(varint32_size(value), writer.write_varint32(value)) << value;
  }
}

TEST(data_writer, write_buffer_writes_the_readable_bytes_and_keeps_them) {
  byte_buffer_t source;
  source.append("..abc", 5);
  source.consume(2);
  byte_buffer_t target;
  data_writer_be_t writer(target);
  writer.write_buffer(source);
  EXPECT_EQ(written(target), (bytes_t{0, 0, 0, 3, 'a', 'b', 'c'}));
  EXPECT_EQ(source.size(), 3u);
}

TEST(data_writer, size_and_resize_work_on_the_target) {
  byte_buffer_t buffer;
  buffer.append("0123456789", 10);
  data_writer_le_t writer(buffer);
  EXPECT_EQ(writer.size(), 10u);
  EXPECT_EQ(writer.resize(0), 10u);
  EXPECT_TRUE(buffer.empty());

  // Reserving a length slot and filling it in later.
  writer.write_u8(0xAA);
  const uint32_t slot = writer.size();
  writer.write_u32(0);
  writer.write_string("hello");
  const uint32_t end = writer.size();
  writer.resize(slot);
  writer.write_u32(end - slot - 4);
  writer.resize(end);
  data_reader_le_t reader(buffer);
  uint8_t tag = 0;
  uint32_t length = 0;
  string_t text;
  reader.read_u8(tag);
  reader.read_u32(length);
  reader.read_string(text);
  EXPECT_EQ(tag, 0xAA);
  EXPECT_EQ(length, 9u);
  EXPECT_EQ(text, string_t("hello"));
  EXPECT_FALSE(reader.failed());
}

TEST(data_writer, a_255_byte_text_fits_an_8_bit_length) {
  const std::string text(255, 'q');
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  writer.write_string_sized(text.c_str(), 8);
  const bytes_t bytes = written(buffer);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[255], 'q');
}

TEST(data_writer_death, a_length_that_does_not_fit_its_width_ends_the_process) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string long8(256, 'q');
  const std::string long16(65536, 'q');
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  EXPECT_DEATH(writer.write_string_sized(long8.c_str(), 8),
               "string of 256 bytes too long for a 8-bit length");
  EXPECT_DEATH(writer.write_string_sized(long16.c_str(), 16),
               "string of 65536 bytes too long for a 16-bit length");
  EXPECT_DEATH(writer.write_string_sized("ab", 12), "unsupported string length width 12");
  EXPECT_TRUE(buffer.empty());
}

TEST(data_writer, everything_reads_back_in_its_own_order) {
  for (int order = 0; order < 2; ++order) {
    byte_buffer_t buffer;
    data_writer_be_t be(buffer);
    data_writer_le_t le(buffer);
    data_writer_t& writer = order ? static_cast<data_writer_t&>(le) : be;
    writer.write_bool(true);
    writer.write_i16(-12345);
    writer.write_u32(0xDEADBEEF);
    writer.write_i64(-1234567890123);
    writer.write_float(-2.5f);
    writer.write_varint32(1u << 31);
    writer.write_varint_i32(-7);
    writer.write_varint64(1ull << 62);
    writer.write_string("tq.");
    writer.write_string_sized("ab", 16);
    writer.write_blob(auto_blob_t("\x00\x01", 2));

    data_reader_be_t be_reader(buffer);
    data_reader_le_t le_reader(buffer);
    data_reader_t& reader = order ? static_cast<data_reader_t&>(le_reader) : be_reader;
    bool b = false;
    int16_t i16 = 0;
    uint32_t u32 = 0, v32 = 0;
    int32_t vi32 = 0;
    int64_t i64 = 0;
    uint64_t v64 = 0;
    float f = 0;
    uint16_t sized_length = 0;
    string_t text, sized;
    auto_blob_t blob;
    reader.read_bool(b);
    reader.read_i16(i16);
    reader.read_u32(u32);
    reader.read_i64(i64);
    reader.read_float(f);
    reader.read_varint32(v32);
    reader.read_varint_i32(vi32);
    reader.read_varint64(v64);
    reader.read_string(text);
    reader.read_u16(sized_length);
    reader.read_string_n(sized, sized_length);
    reader.read_blob(blob);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_TRUE(b);
    EXPECT_EQ(i16, -12345);
    EXPECT_EQ(u32, 0xDEADBEEFu);
    EXPECT_EQ(i64, -1234567890123);
    EXPECT_EQ(f, -2.5f);
    EXPECT_EQ(v32, 1u << 31);
    EXPECT_EQ(vi32, -7);
    EXPECT_EQ(v64, 1ull << 62);
    EXPECT_EQ(text, string_t("tq."));
    EXPECT_EQ(sized, string_t("ab"));
    EXPECT_EQ(blob, auto_blob_t("\x00\x01", 2));
  }
}

TEST(data_writer, the_other_order_sees_fixed_widths_reversed_but_varints_alike) {
  byte_buffer_t buffer;
  data_writer_be_t writer(buffer);
  writer.write_u32(0x11223344);
  writer.write_varint32(300);
  data_reader_le_t reader(buffer);
  uint32_t value = 0;
  uint32_t varint = 0;
  reader.read_u32(value);
  reader.read_varint32(varint);
  EXPECT_EQ(value, 0x44332211u);
  EXPECT_EQ(varint, 300u);
}

TEST(data_writer, writing_grows_the_target_buffer) {
  byte_buffer_t buffer(4);
  data_writer_be_t writer(buffer);
  for (uint32_t i = 0; i < 1000; ++i) writer.write_u32(i);
  EXPECT_EQ(writer.size(), 4000u);
  EXPECT_EQ(buffer.capacity(), 4096u);
  data_reader_be_t reader(buffer);
  uint32_t value = 0;
  for (uint32_t i = 0; i < 1000; ++i) reader.read_u32(value);
  EXPECT_EQ(value, 999u);
}

}  // namespace
}  // namespace base::prot
