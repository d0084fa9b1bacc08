/*
 * Checks the reader against literal byte arrays whose values can be worked out by hand. Most tests
 * loop over a table of cases and build a fresh reader for each, since a failure lasts for the life
 * of a reader. Outputs are often preset to a marker value, so that a read which should leave them
 * alone can be told from one that wrote zero. The checks cover the decoded value, the position
 * afterwards and the failed flag together, because callers depend on all three.
 */
#include "base/wire/data_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "base/memory/blob.h"
#include "base/memory/byte_buffer.h"
#include "base/strings/string.h"

namespace base::prot {
namespace {

using bytes_t = std::vector<uint8_t>;

// Gives reads of different output types one signature, so that a table can hold them as plain
// function pointers. The call through the member pointer is still virtual and reaches the byte
// order of the reader passed in.
template <class T, void (data_reader_t::*read)(T&)>
uint64_t read_as(data_reader_t& reader) {
  T value = 0;
  (reader.*read)(value);
  return value;
}

TEST(data_reader, fixed_width_reads_in_both_byte_orders) {
  const bytes_t bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
  struct case_t {
    uint64_t (*read)(data_reader_t&);
    uint64_t be;
    uint64_t le;
    uint32_t width;
  };
  const case_t cases[] = {
      {read_as<uint8_t, &data_reader_t::read_u8>, 0x12, 0x12, 1},
      {read_as<uint16_t, &data_reader_t::read_u16>, 0x1234, 0x3412, 2},
      {read_as<uint32_t, &data_reader_t::read_u32>, 0x12345678, 0x78563412, 4},
      {read_as<uint64_t, &data_reader_t::read_u64>, 0x123456789ABCDEF0, 0xF0DEBC9A78563412, 8},
  };
  // Both readers start at byte 0 of the same array, so each row shows one width in both orders. A
  // single byte reads the same either way.
  for (const auto& c : cases) {
    data_reader_be_t be(bytes.data(), 8);
    data_reader_le_t le(bytes.data(), 8);
    EXPECT_EQ(c.read(be), c.be);
    EXPECT_EQ(c.read(le), c.le);
    EXPECT_EQ(be.position(), c.width);
    EXPECT_EQ(le.remaining(), 8 - c.width);
    EXPECT_FALSE(be.failed());
  }
}

// One reader takes the values in sequence, so a read of the wrong width would also spoil the ones
// after it. As an example, 0xFE 0xFF is 0xFEFF, or 65279, and as a signed 16-bit number 65279 -
// 65536 = -257.
TEST(data_reader, signed_float_and_bool_reads_take_the_bits) {
  const bytes_t bytes = {0xFF,                                             // i8
                         0xFE, 0xFF,                                       // i16
                         0xFF, 0xFF, 0xFF, 0xFE,                           // i32
                         0x3F, 0x80, 0x00, 0x00,                           // float
                         0x02, 0x00,                                       // bools
                         0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};  // i64
  data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  int8_t i8 = 0;
  int16_t i16 = 0;
  int32_t i32 = 0;
  float f = 0;
  // Each flag starts as the opposite of what is expected, which proves that the read wrote it.
  bool b1 = false, b2 = true;
  int64_t i64 = 0;
  reader.read_i8(i8);
  reader.read_i16(i16);
  reader.read_i32(i32);
  reader.read_float(f);
  reader.read_bool(b1);
  reader.read_bool(b2);
  reader.read_i64(i64);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(i8, -1);
  EXPECT_EQ(i16, -257);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(f, 1.0f);
  EXPECT_TRUE(b1);  // any non-zero byte
  EXPECT_FALSE(b2);
  EXPECT_EQ(i64, INT64_MIN);
  EXPECT_EQ(reader.remaining(), 0u);
}

// Four bytes are asked of three, so nothing is consumed and the marker 77 survives. The later
// reads would fit in the three bytes; they do nothing only because the reader has already failed.
TEST(data_reader, an_overrun_keeps_the_position_and_fails_for_good) {
  const bytes_t bytes = {1, 2, 3};
  data_reader_be_t reader(bytes.data(), 3);
  uint32_t u32 = 77;
  reader.read_u32(u32);
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_EQ(u32, 77u);

  // Every later read returns without effect; read_bool yields false.
  uint8_t u8 = 9;
  reader.read_u8(u8);
  EXPECT_EQ(u8, 9);
  char raw[2] = {'x', 'x'};
  reader.read_raw(raw, 2);
  EXPECT_EQ(raw[0], 'x');
  string_t text("keep");
  reader.read_string_n(text, 1);
  EXPECT_EQ(text, string_t("keep"));
  bool flag = true;
  reader.read_bool(flag);
  EXPECT_FALSE(flag);
  EXPECT_EQ(reader.position(), 0u);
  EXPECT_TRUE(reader.failed());
}

TEST(data_reader, read_bool_past_the_end_yields_false) {
  // A null range is valid input and behaves as an empty one.
  data_reader_le_t reader(nullptr, 0);
  bool flag = true;
  reader.read_bool(flag);
  EXPECT_FALSE(flag);
  EXPECT_TRUE(reader.failed());
}

TEST(data_reader, throw_on_error_throws_the_default_text) {
  const bytes_t bytes = {1, 2, 3};
  data_reader_be_t reader(bytes.data(), 3);
  reader.set_throw_on_error(true);
  EXPECT_TRUE(reader.throw_on_error());
  try {
    uint32_t value = 0;
    reader.read_u32(value);
    FAIL() << "no exception";
  } catch (const data_stream_exception_t& e) {
    EXPECT_STREQ(e.what(), "An unknown error occurred.");
  }
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(reader.position(), 0u);
  // The seek throws again although the reader has already failed, because it goes straight to its
  // bounds check. A fixed-width read would return quietly at this point, as take() looks at the
  // failed flag first.
  EXPECT_THROW(reader.seek(4), data_stream_exception_t);
}

TEST(data_reader, length_prefixed_reads) {
  // Three records with 4-byte big-endian lengths: "abc" at offset 4, "xy" at offset 11, and an
  // empty one that ends the input.
  const bytes_t bytes = {0, 0, 0, 3, 'a', 'b', 'c', 0, 0, 0, 2, 'x', 'y', 0, 0, 0, 0};
  data_reader_be_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  string_t text;
  auto_blob_t blob;
  byte_buffer_t buffer;
  // Old content makes the empty record meaningful: the buffer must be emptied even though no bytes
  // follow.
  buffer.append("old", 3);
  reader.read_string(text);
  reader.read_blob(blob);
  reader.read_buffer(buffer);
  EXPECT_FALSE(reader.failed());
  EXPECT_EQ(text, string_t("abc"));
  ASSERT_EQ(blob.size(), 2u);
  EXPECT_EQ(std::memcmp(blob.data(), "xy", 2), 0);
  EXPECT_NE(blob.data(), bytes.data() + 11);  // a copy in a blob of its own
  EXPECT_TRUE(buffer.empty());                // emptied, then nothing appended
  EXPECT_EQ(reader.remaining(), 0u);
}

// The length says 5 but two bytes follow. The length itself was read successfully, so the position
// ends at 4 and not at 0, while the target keeps what it had.
TEST(data_reader, a_short_body_overruns_after_its_prefix) {
  const bytes_t bytes = {0, 0, 0, 5, 'a', 'b'};
  struct case_t {
    const char* what;
    std::function<void(data_reader_t&)> read;
  };
  // The targets have different types, so each case brings its own target and checks it inside the
  // lambda; the loop checks what they share.
  const case_t cases[] = {
      {"string",
       [](data_reader_t& r) {
         string_t s("keep");
         r.read_string(s);
         EXPECT_EQ(s, string_t("keep"));
       }},
      {"blob",
       [](data_reader_t& r) {
         auto_blob_t b;
         r.read_blob(b);
         EXPECT_FALSE(b.is_valid());
       }},
      {"buffer",
       [](data_reader_t& r) {
         byte_buffer_t b;
         b.append("keep", 4);
         r.read_buffer(b);
         EXPECT_EQ(b.size(), 4u);
       }},
  };
  for (const auto& c : cases) {
    data_reader_be_t reader(bytes.data(), 6);
    c.read(reader);
    EXPECT_TRUE(reader.failed()) << c.what;
    EXPECT_EQ(reader.position(), 4u) << c.what;
  }
}

TEST(data_reader, a_huge_length_from_outside_allocates_nothing) {
  // The length is 0xFFFFFFF0, with a single byte behind it.
  const bytes_t bytes = {0xFF, 0xFF, 0xFF, 0xF0, 'a'};
  for (int which = 0; which < 3; ++which) {
    data_reader_be_t reader(bytes.data(), 5);
    string_t text;
    auto_blob_t blob;
    // Starts with a known capacity, so any growth made for the claimed length would show up in the
    // check below.
    byte_buffer_t buffer(16);
    if (which == 0) reader.read_string(text);
    if (which == 1) reader.read_blob(blob);
    if (which == 2) reader.read_buffer(buffer);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(buffer.capacity(), 16u);
    EXPECT_FALSE(blob.is_valid());
  }
}

TEST(data_reader, read_string_n_drops_a_mark_and_a_final_nul) {
  struct case_t {
    bytes_t bytes;
    const char* text;
    uint32_t length;
  };
  // 0xEF 0xBB 0xBF is the UTF-8 byte-order mark. The input is consumed in full even where the text
  // is shorter: the first row takes 4 bytes and yields 1 character. The empty row must still
  // replace "old" with an empty text.
  const case_t cases[] = {
      {{0xEF, 0xBB, 0xBF, 'a'}, "a", 1},
      {{'a', 'b', 0}, "ab", 2},
      {{'a', 'b'}, "ab", 2},
      {{}, "", 0},
  };
  for (const auto& c : cases) {
    data_reader_le_t reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    string_t text("old");
    reader.read_string_n(text, static_cast<uint32_t>(c.bytes.size()));
    EXPECT_FALSE(reader.failed());
    EXPECT_STREQ(text.c_str(), c.text);
    EXPECT_EQ(text.length(), c.length);
    EXPECT_EQ(reader.remaining(), 0u);
  }
}

TEST(data_reader, varints) {
  struct case_t {
    bytes_t bytes;
    uint64_t value;
    bool as32;
  };
  // The rows cover the edges of the encoding. 127 is the last value that fits one byte, and 128
  // the first that needs two. For 0xFFFFFFFF, four full groups give 28 bits and the final 0x0F the
  // top 4. For 1 << 63, nine empty groups fill the low 63 bits and the tenth byte sets the last
  // one.
  const case_t cases[] = {
      {{0x00}, 0, true},
      {{0x7F}, 127, true},
      {{0x80, 0x01}, 128, true},
      {{0xAC, 0x02}, 300, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF, true},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, UINT64_MAX, false},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 1ull << 63, false},
  };
  for (const auto& c : cases) {
    data_reader_be_t reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    uint64_t value = 0;
    if (c.as32) {
      uint32_t v32 = 0;
      reader.read_varint32(v32);
      value = v32;
    } else {
      reader.read_varint64(value);
    }
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(reader.position(), c.bytes.size());
  }
}

// Negative numbers are not folded into small ones, so they take the full length. The first 5 bytes
// decode to 0xFFFFFFFF, which is -1. The other 10 start with 0xFE, whose group 0x7E leaves only
// the lowest bit clear, which makes -2.
TEST(data_reader, signed_varints_carry_twos_complement_bits) {
  const bytes_t bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0xFE, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  data_reader_le_t reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  int32_t i32 = 0;
  int64_t i64 = 0;
  reader.read_varint_i32(i32);
  reader.read_varint_i64(i64);
  EXPECT_EQ(i32, -1);
  EXPECT_EQ(i64, -2);
  EXPECT_FALSE(reader.failed());
}

TEST(data_reader, varints_that_run_out_or_run_too_long_fail) {
  struct case_t {
    bytes_t bytes;
    bool as32;
  };
  // Two kinds of failure: input that ends while the top bit still asks for more, and input that is
  // long enough but exceeds the type. In the row ending in 0x1F the fifth byte starts at bit 28,
  // so its highest set bit lands on bit 32.
  const case_t cases[] = {
      {{0x80}, true},
      {{}, true},
      {{0xFF, 0xFF}, false},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, true},  // 6 bytes for 32 bits
      {{0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, true},        // a value above 32 bits
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, false},  // 11 for 64
  };
  for (const auto& c : cases) {
    data_reader_be_t reader(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    // Both outputs are preset, and each must still hold 5 whichever read the row selects.
    uint32_t v32 = 5;
    uint64_t v64 = 5;
    if (c.as32) {
      reader.read_varint32(v32);
    } else {
      reader.read_varint64(v64);
    }
    EXPECT_TRUE(reader.failed()) << c.bytes.size() << " bytes";
    EXPECT_EQ(reader.position(), 0u);
    EXPECT_EQ(v32, 5u);
    EXPECT_EQ(v64, 5u);
  }
}

// The 8-byte read fails at position 0 without consuming anything, so the varint starts at the
// first byte and finds 0xAC 0x02, which is 300. Seeking back then succeeds, but the reader stays
// failed.
TEST(data_reader, varints_and_seek_work_on_after_a_failure) {
  const bytes_t bytes = {0xAC, 0x02, 0x07};
  data_reader_be_t reader(bytes.data(), 3);
  uint64_t big = 0;
  reader.read_u64(big);
  ASSERT_TRUE(reader.failed());
  uint32_t value = 0;
  reader.read_varint32(value);
  EXPECT_EQ(value, 300u);
  EXPECT_EQ(reader.position(), 2u);
  EXPECT_TRUE(reader.seek(0));
  EXPECT_EQ(reader.position(), 0u);
  uint8_t u8 = 1;
  reader.read_u8(u8);
  EXPECT_EQ(u8, 1);  // fixed-width reads stay off
}

TEST(data_reader, seek_and_skip) {
  const bytes_t bytes(10, 0);
  struct case_t {
    uint32_t start;
    std::function<bool(data_reader_t&)> move;
    bool ok;
    uint32_t position;
  };
  // A move below the start stops at 0 and counts as success, while one past the end fails and
  // leaves the position alone. From 4, skip(6) reaches 10, the size itself, and is allowed;
  // skip(7) is not. The INT32 extremes would overflow in 32-bit arithmetic.
  const case_t cases[] = {
      {0, [](data_reader_t& r) { return r.seek(10); }, true, 10},
      {0, [](data_reader_t& r) { return r.seek(11); }, false, 0},
      {4, [](data_reader_t& r) { return r.skip(-10); }, true, 0},
      {4, [](data_reader_t& r) { return r.skip(-4); }, true, 0},
      {4, [](data_reader_t& r) { return r.skip(3); }, true, 7},
      {4, [](data_reader_t& r) { return r.skip(6); }, true, 10},
      {4, [](data_reader_t& r) { return r.skip(7); }, false, 4},
      {4, [](data_reader_t& r) { return r.skip(INT32_MAX); }, false, 4},
      {4, [](data_reader_t& r) { return r.skip(INT32_MIN); }, true, 0},
  };
  for (const auto& c : cases) {
    data_reader_le_t reader(bytes.data(), 10);
    ASSERT_TRUE(reader.seek(c.start));
    EXPECT_EQ(c.move(reader), c.ok);
    EXPECT_EQ(reader.position(), c.position);
    EXPECT_EQ(reader.failed(), !c.ok);
  }
}

TEST(data_reader, a_buffer_is_read_as_it_was_at_construction) {
  byte_buffer_t buffer;
  buffer.append("\x01\x02\x03\x04", 4);
  // Leaves 2, 3 and 4 readable, so the reader has to start at the read position of the buffer and
  // not at its first stored byte.
  buffer.consume(1);
  data_reader_be_t reader(buffer);
  buffer.append("\x05", 1);
  EXPECT_EQ(reader.size(), 3u);
  uint8_t first = 0;
  reader.read_u8(first);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(buffer.size(), 4u);  // nothing consumed

  const auto_blob_t blob("\x09\x08", 2);
  data_reader_le_t over_blob(blob);
  uint16_t value = 0;
  over_blob.read_u16(value);
  EXPECT_EQ(value, 0x0809);
  // After the last byte the current pointer is one past the end: good for comparing, not for
  // reading.
  EXPECT_EQ(over_blob.current(), blob.data() + 2);
}

TEST(data_reader, process_identifiers_read_as_u32_then_u64) {
  // read_upid is a template and asks only for members pid and word that fit the 32-bit and 64-bit
  // reads, so a local struct will do. The bytes 0x30 0x39 are 0x3039, or 12345.
  struct upid_like_t {
    uint32_t pid = 0;
    uint64_t word = 0;
  };
  const bytes_t bytes = {0, 0, 0x30, 0x39, 0, 0, 0, 0, 0, 0, 0, 7};
  data_reader_be_t reader(bytes.data(), 12);
  upid_like_t id;
  reader.read_upid(id);
  EXPECT_EQ(id.pid, 12345u);
  EXPECT_EQ(id.word, 7u);
  EXPECT_FALSE(reader.failed());
}

}  // namespace
}  // namespace base::prot
