#include "base/wire/deflate_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/memory/byte_buffer.h"

namespace {

std::vector<uint8_t> contents(const base::byte_buffer_t& buffer) {
  const uint8_t* p = buffer.peek(0);
  return std::vector<uint8_t>(p, p + buffer.size());
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(engine());
  return out;
}

bool ends_with_sync_marker(const std::vector<uint8_t>& bytes) {
  static const uint8_t marker[] = {0x00, 0x00, 0xFF, 0xFF};
  return bytes.size() >= 4 && std::equal(marker, marker + 4, bytes.end() - 4);
}

// Decodes with plain zlib, independent of our decompressor.
std::vector<uint8_t> zlib_inflate(const std::vector<uint8_t>& compressed, size_t expected) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  std::vector<uint8_t> out(expected + 1);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int code = inflate(&z, Z_SYNC_FLUSH);
  EXPECT_TRUE(code == Z_OK || code == Z_BUF_ERROR) << code;
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  return out;
}

TEST(deflate_stream, empty_flush_gives_the_zlib_header_and_an_empty_sync_block) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  EXPECT_TRUE(out.empty());  // nothing before the first flush
  deflater.flush();
  EXPECT_EQ(contents(out), (std::vector<uint8_t>{0x78, 0x9C, 0x00, 0x00, 0x00, 0xFF, 0xFF}));
}

TEST(deflate_stream, every_flush_ends_on_the_sync_marker_and_decodes_up_to_it) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  std::vector<uint8_t> sent;
  const std::vector<std::vector<uint8_t>> pieces = {
      std::vector<uint8_t>(1000, 'a'), random_bytes(3000, 1), std::vector<uint8_t>{'x'},
      std::vector<uint8_t>(70000, 0)};
  for (const auto& piece : pieces) {
    deflater.write(piece.data(), static_cast<uint32_t>(piece.size()));
    EXPECT_TRUE(deflater.pending());
    deflater.flush();
    EXPECT_FALSE(deflater.pending());
    sent.insert(sent.end(), piece.begin(), piece.end());
    std::vector<uint8_t> compressed = contents(out);
    EXPECT_TRUE(ends_with_sync_marker(compressed));
    EXPECT_EQ(zlib_inflate(compressed, sent.size()), sent);
  }
}

TEST(deflate_stream, empty_writes_and_repeated_flushes_emit_nothing) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  uint8_t byte = 7;
  deflater.write(&byte, 0);
  EXPECT_FALSE(deflater.pending());
  deflater.flush_if_pending();
  EXPECT_TRUE(out.empty());

  deflater.write(&byte, 1);
  deflater.flush_if_pending();
  uint32_t after_first = out.size();
  EXPECT_GT(after_first, 0u);
  deflater.flush_if_pending();
  deflater.write(&byte, 0);
  deflater.flush_if_pending();
  EXPECT_EQ(out.size(), after_first);
  deflater.flush();  // nothing new: zlib has nothing to add
  EXPECT_EQ(out.size(), after_first);
}

TEST(deflate_stream, large_incompressible_write_takes_several_output_steps) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  std::vector<uint8_t> data = random_bytes(600 * 1024, 2);
  deflater.write(data.data(), static_cast<uint32_t>(data.size()));
  // Without a flush most of it is already out, more than one 128 KiB step.
  EXPECT_GT(out.size(), 3u * 128 * 1024);
  deflater.flush();
  EXPECT_EQ(zlib_inflate(contents(out), data.size()), data);
}

// "abcdefgh" over and over: the search finds it all.
std::vector<uint8_t> repeated_text(size_t n) {
  std::vector<uint8_t> text(n);
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<uint8_t>("abcdefgh"[i % 8]);
  return text;
}

TEST(deflate_stream, level_changes_apply_to_later_data_and_bad_levels_are_ignored) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  const std::vector<uint8_t> text = repeated_text(50000);

  deflater.write(text.data(), 20000);  // compressed with the default level, not yet flushed
  deflater.set_level(0);               // stored blocks from here on
  uint32_t before = out.size();
  deflater.write(text.data() + 20000, 30000);
  deflater.flush();
  EXPECT_GT(out.size() - before, 30000u);

  deflater.set_level(42);  // refused, logged, the stream goes on
  deflater.set_level(9);
  deflater.write(text.data(), 20000);
  deflater.flush();
  std::vector<uint8_t> expected(text);
  expected.insert(expected.end(), text.begin(), text.begin() + 20000);
  EXPECT_EQ(zlib_inflate(contents(out), expected.size()), expected);
}

TEST(deflate_stream, literal_only_data_decodes_like_the_rest_of_the_stream) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  const std::vector<uint8_t> text = repeated_text(40000);
  const std::vector<uint8_t> noise = random_bytes(30000, 7);

  deflater.write(text.data(), 20000);
  deflater.flush();
  const uint32_t searched = out.size();
  deflater.set_literal_only(true);
  EXPECT_TRUE(deflater.literal_only());
  deflater.write(text.data() + 20000, 20000);  // no repeats looked for: about 3 bits a byte
  deflater.write(noise.data(), static_cast<uint32_t>(noise.size()));
  deflater.flush();
  EXPECT_GT(out.size() - searched, 20000u * 3 / 8);
  // Back to the search, within the same window.
  deflater.set_literal_only(false);
  EXPECT_FALSE(deflater.literal_only());
  const uint32_t before = out.size();
  deflater.write(text.data(), 20000);
  deflater.flush();
  EXPECT_LT(out.size() - before, 1000u);
  EXPECT_EQ(deflater.total_in(), 20000u + 20000u + noise.size() + 20000u);
  EXPECT_EQ(deflater.total_out(), out.size());

  std::vector<uint8_t> expected(text);
  expected.insert(expected.end(), noise.begin(), noise.end());
  expected.insert(expected.end(), text.begin(), text.begin() + 20000);
  EXPECT_EQ(zlib_inflate(contents(out), expected.size()), expected);
}

TEST(deflate_stream, output_buffer_may_move_between_calls) {
  // A small buffer that is drained and regrown between writes: the stream
  // must never write through a stale pointer (ASan would catch it).
  base::byte_buffer_t out(16);
  base::deflate_stream_t deflater(out);
  std::vector<uint8_t> received;
  std::vector<uint8_t> sent;
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> piece = random_bytes(5000 + round * 997, 10 + round);
    deflater.write(piece.data(), static_cast<uint32_t>(piece.size()));
    if (round % 3 == 0) deflater.set_level(round % 2 ? 1 : 6);
    deflater.flush();
    sent.insert(sent.end(), piece.begin(), piece.end());
    std::vector<uint8_t> chunk = contents(out);
    received.insert(received.end(), chunk.begin(), chunk.end());
    out.consume(out.size());
  }
  EXPECT_EQ(zlib_inflate(received, sent.size()), sent);
}

}  // namespace
