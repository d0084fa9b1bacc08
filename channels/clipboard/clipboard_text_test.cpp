#include "channels/clipboard/clipboard_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace app {
namespace {

base::byte_buffer_t bytes_of(const std::string& text) {
  base::byte_buffer_t buffer;
  buffer.append(text.data(), static_cast<std::uint32_t>(text.size()));
  return buffer;
}

std::string text_of(const base::byte_buffer_t& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.peek(buffer.size())), buffer.size());
}

TEST(clipboard_text, abc_goes_out_as_utf16_deflated_up_to_a_sync_point) {
  const clipboard_text_t text = encode_clipboard_text("abc");
  EXPECT_EQ(text.format, 4u);
  EXPECT_EQ(text.size, 8u);
  EXPECT_TRUE(text.compressed);
  const std::string data = text_of(text.data);
  ASSERT_GE(data.size(), 6u);
  EXPECT_EQ(data.substr(data.size() - 4), std::string("\0\0\xFF\xFF", 4));
  // A plain zlib reader gets the bytes, and the stream is not ended.
  z_stream stream{};
  ASSERT_EQ(inflateInit(&stream), Z_OK);
  unsigned char out[16] = {};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out;
  stream.avail_out = sizeof out;
  EXPECT_EQ(inflate(&stream, Z_SYNC_FLUSH), Z_OK);
  EXPECT_EQ(sizeof out - stream.avail_out, 8u);
  inflateEnd(&stream);
  EXPECT_EQ(std::memcmp(out, "a\0b\0c\0\0\0", 8), 0);
}

TEST(clipboard_text, texts_round_trip_through_the_record) {
  for (const char* utf8 : {"abc", "", "gr\xC3\xBC\xC3\x9F", "\xF0\x9F\x98\x80 x", "a\nb\r\n"}) {
    EXPECT_EQ(decode_clipboard_text(encode_clipboard_text(utf8)),
              *utf8 == 0 ? std::nullopt : std::optional<std::string>(utf8))
        << utf8;
  }
}

TEST(clipboard_text, records_without_a_whole_text_decode_to_nothing) {
  clipboard_text_t good = encode_clipboard_text("hello");
  const auto with = [&](auto change) {
    clipboard_text_t t = good;
    change(t);
    return decode_clipboard_text(t);
  };
  EXPECT_EQ(with([](clipboard_text_t&) {}), "hello");
  // Just the terminator, an unknown format, 8-bit with only its terminator.
  EXPECT_EQ(with([](clipboard_text_t& t) { t.size = 2; }), std::nullopt);
  EXPECT_EQ(with([](clipboard_text_t& t) { t.format = 1; }), std::nullopt);
  EXPECT_EQ(with([](clipboard_text_t& t) { t.format = 2, t.size = 1; }), std::nullopt);
  // More bytes announced than the data inflates to.
  EXPECT_EQ(with([](clipboard_text_t& t) { t.size += 2; }), std::nullopt);
  // Broken data, sizes beyond the limits.
  EXPECT_EQ(with([](clipboard_text_t& t) { t.data = bytes_of("not deflate data"); }), std::nullopt);
  EXPECT_EQ(with([](clipboard_text_t& t) { t.size = clipboard_max_text_size + 1; }), std::nullopt);
  EXPECT_EQ(with([](clipboard_text_t& t) { t.size = t.data.size() * deflate_max_ratio + 1; }),
            std::nullopt);
  // Fewer bytes announced: the first ones count.
  EXPECT_EQ(with([](clipboard_text_t& t) { t.size = 6; }), "he");
  // Uncompressed records hold the bytes themselves.
  clipboard_text_t plain;
  plain.format = 2;
  plain.data = bytes_of(std::string("a\\u00e9\\101\\\\\0", 14));
  plain.size = 14;
  EXPECT_EQ(decode_clipboard_text(plain),
            "a\xC3\xA9"
            "A\\");
  plain.size = 15;
  EXPECT_EQ(decode_clipboard_text(plain), std::nullopt);
}

// An 8-bit text record of `size` bytes (the terminator last) of letters
// with little redundancy, deflated at speed as a peer may send it.
clipboard_text_t letters_record(std::uint32_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>('a' + (state >> 16) % 26);
  }
  bytes.back() = 0;
  std::vector<std::uint8_t> packed(compressBound(size));
  uLongf length = packed.size();
  EXPECT_EQ(compress2(packed.data(), &length, bytes.data(), size, Z_BEST_SPEED), Z_OK);
  clipboard_text_t record;
  record.format = clipboard_text_t::format_8bit;
  record.size = size;
  record.compressed = true;
  record.data.append(packed.data(), static_cast<std::uint32_t>(length));
  return record;
}

// A text just above the cap, whose data passes the ratio check: only the
// cap refuses it.
TEST(clipboard_text, a_text_above_the_cap_is_refused_though_its_ratio_passes) {
  const clipboard_text_t above = letters_record(clipboard_max_text_size + 1);
  ASSERT_LE(above.size, std::uint64_t{above.data.size()} * deflate_max_ratio);
  EXPECT_EQ(decode_clipboard_text(above), std::nullopt);
  // The same letters within the cap are a text.
  const std::optional<std::string> within = decode_clipboard_text(letters_record(1 << 16));
  ASSERT_TRUE(within);
  EXPECT_EQ(within->size(), (1u << 16) - 1);
}

TEST(clipboard_text, conversions_replace_what_is_not_text) {
  EXPECT_EQ(utf16le_to_utf8(utf8_to_utf16le("\xC3\xA9\xF0\x9F\x98\x80")),
            "\xC3\xA9\xF0\x9F\x98\x80");
  // A stray continuation byte, a cut sequence, an encoded surrogate.
  EXPECT_EQ(utf8_to_utf16le("\x80"), std::string("\xFD\xFF", 2));
  EXPECT_EQ(utf8_to_utf16le("\xC3"), std::string("\xFD\xFF", 2));
  EXPECT_EQ(utf8_to_utf16le("\xED\xA0\x80"), std::string("\xFD\xFF\xFD\xFF\xFD\xFF", 6));
  // An unpaired surrogate and an odd last byte.
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8"
                                        "a\x00"
                                        "b",
                                        5)),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(nonlossy_ascii_to_utf8("\xC3\xA9"), std::nullopt);
  EXPECT_EQ(nonlossy_ascii_to_utf8("\\ud83d\\ude00\\q\\"), "\xF0\x9F\x98\x80\\q\\");
}

}  // namespace
}  // namespace app
