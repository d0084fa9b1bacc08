/*
 * Checks the inflating stream mostly against bytes made by the project's own deflating stream, and
 * against zlib itself for streams that are finished or need a dictionary. The usual path is
 * compress() for the wire bytes, append() into an input buffer the inflater is attached to, then
 * read_all() or read(), with contents() copying a buffer out for comparison. Many tests also pin
 * what is left in the input, because later data is appended to that same buffer. Tests about error
 * lines hold a log_capture_t, which redirects the process-wide log while it lives.
 */
#include "base/wire/inflate_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/logging/log_file.h"
#include "base/memory/byte_buffer.h"
#include "base/wire/deflate_stream.h"

namespace {

std::vector<uint8_t> contents(const base::byte_buffer_t& buffer) {
  const uint8_t* p = buffer.peek(0);
  return std::vector<uint8_t>(p, p + buffer.size());
}

void append(base::byte_buffer_t& buffer, const std::vector<uint8_t>& bytes) {
  buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Rows of pixels repeating with small changes, like a screen.
std::vector<uint8_t> screen_like(size_t n) {
  std::vector<uint8_t> out(n);
  // A row is 1024 bytes in steps of 16 equal ones, and every 8192 bytes the whole level shifts by
  // 0, 1 or 2. At i = 8208 that gives 16 / 16 + 1 = 2.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i % 1024) / 16 + (i / 8192) % 3);
  return out;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 engine(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(engine());
  return out;
}

std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  deflater.write(data.data(), static_cast<uint32_t>(data.size()));
  // Brings out everything written without ending the zlib stream: an inflater that has read it all
  // still expects another block.
  deflater.flush();
  return contents(out);
}

// Points the process log at a file of this test and reads it back.
class log_capture_t {
 public:
  log_capture_t() {
    base::install_log_file(false);
    // Must be read before set_log_path replaces it, since the destructor puts it back.
    previous_ = base::log_path();
    // The process id keeps test processes running side by side out of each other's file.
    path_ = testing::TempDir() + "inflate_test_" + std::to_string(getpid()) + ".trace";
    std::remove(path_.c_str());
    base::set_log_path(path_.c_str());
  }
  ~log_capture_t() {
    // The log is pointed back first, so that nothing is still directed at the file when it is
    // removed.
    base::set_log_path(previous_);
    std::remove(path_.c_str());
  }
  // Opens the file anew on each call; a file that was never created gives an empty text and so no
  // error line.
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  bool has_error_line() const { return text().find("  error ") != std::string::npos; }

 private:
  base::string_t previous_;
  std::string path_;
};

TEST(inflate_stream, round_trips_through_read_all) {
  const std::vector<std::vector<uint8_t>> cases = {
      {'h', 'i'},
      screen_like(1 << 20),
      random_bytes(300 * 1024, 3),  // several 128 KiB compressor steps
      std::vector<uint8_t>(16384, 'z'),
  };
  for (const auto& data : cases) {
    base::byte_buffer_t input;
    append(input, compress(data));
    base::inflate_stream_t inflater(input);
    base::byte_buffer_t output;
    inflater.read_all(output);
    EXPECT_EQ(contents(output), data) << data.size();
    // Empty means that the sync marker at the end of the compressed bytes was taken too, not just
    // the blocks that gave output.
    EXPECT_TRUE(input.empty());
    EXPECT_FALSE(inflater.broken());
  }
}

TEST(inflate_stream, successful_reads_log_no_error) {
  log_capture_t log;
  base::byte_buffer_t input;
  append(input, compress(screen_like(100000)));
  base::inflate_stream_t inflater;
  inflater.set_input(input);
  base::byte_buffer_t output;
  inflater.read_all(output);
  // zlib answers Z_BUF_ERROR when it can make no progress, which is not corruption and must not be
  // logged as such.
  inflater.read_all(output);  // nothing left: still no error
  EXPECT_EQ(output.size(), 100000u);
  EXPECT_FALSE(log.has_error_line()) << log.text();
}

TEST(inflate_stream, partial_input_decodes_what_it_can_and_consumes_what_zlib_took) {
  std::vector<uint8_t> data = random_bytes(20000, 4);
  std::vector<uint8_t> compressed = compress(data);
  base::byte_buffer_t input;
  // Attached while the input is still empty; the bytes appended below must be seen through the
  // same buffer.
  base::inflate_stream_t inflater(input);
  std::vector<uint8_t> decoded;
  // Feed 1000 compressed bytes at a time, read into a small window.
  for (size_t fed = 0; fed < compressed.size();) {
    size_t n = std::min<size_t>(1000, compressed.size() - fed);
    input.append(compressed.data() + fed, static_cast<uint32_t>(n));
    fed += n;
    // 100 windows of 777 bytes exceed the 20000 bytes expected, so the guard ends only a loop
    // whose reads never come to zero.
    for (int guard = 0; guard < 100; ++guard) {
      uint8_t window[777];
      inflater.read(window, sizeof(window));
      // output_left() is the unfilled part of the window: with 200 left, 577 bytes were decoded.
      uint32_t got = sizeof(window) - inflater.output_left();
      decoded.insert(decoded.end(), window, window + got);
      if (got == 0) break;
    }
    EXPECT_LE(input.size(), 1000u);  // what zlib took is gone from the buffer
  }
  EXPECT_EQ(decoded, data);
}

TEST(inflate_stream, segments_decode_up_to_each_sync_point) {
  base::byte_buffer_t wire;
  base::deflate_stream_t deflater(wire);
  base::byte_buffer_t input;
  // One inflater serves all five pieces, as they are segments of one stream and a later one may
  // refer back to bytes of an earlier one.
  base::inflate_stream_t inflater(input);
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> piece = screen_like(10000 + i * 5000);
    deflater.write(piece.data(), static_cast<uint32_t>(piece.size()));
    deflater.flush();
    wire.append_to(input);
    // Leaves just the new segment to hand over in the next round.
    wire.clear();
    base::byte_buffer_t output;
    inflater.read_all(output);
    EXPECT_EQ(contents(output), piece) << i;
  }
}

TEST(inflate_stream, zero_sized_read_does_nothing) {
  base::byte_buffer_t input;
  append(input, compress({'a', 'b'}));
  // Taken before the inflater is attached, so that input consumed by attaching would show as well.
  uint32_t size = input.size();
  base::inflate_stream_t inflater(input);
  inflater.read(nullptr, 0);
  EXPECT_EQ(input.size(), size);
  base::inflate_stream_t detached;
  uint8_t window[8];
  detached.read(window, sizeof(window));  // no input attached: nothing to decode
  EXPECT_EQ(detached.output_left(), sizeof(window));
}

TEST(inflate_stream, corrupt_input_is_reported_and_keeps_the_stream_broken_until_reset) {
  log_capture_t log;
  // The first fails the header check: its method nibble is 2, not 8. The second has a valid
  // header, but the low three bits of 0xFF announce a final block of type 3, which deflate does
  // not define.
  const std::vector<std::vector<uint8_t>> corrupt_inputs = {
      {0x12, 0x34, 0x56, 0x78},                    // not a zlib header
      {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // invalid block type
  };
  for (const auto& bad : corrupt_inputs) {
    base::byte_buffer_t input;
    append(input, bad);
    base::inflate_stream_t inflater(input);
    base::byte_buffer_t output;
    EXPECT_THROW(inflater.read_all(output), base::inflate_exception_t);
    EXPECT_TRUE(inflater.broken());
    EXPECT_EQ(contents(input), bad);  // nothing consumed
    EXPECT_TRUE(output.empty());
    // Retrying does not stall silently: it fails the same way.
    uint8_t window[64];
    EXPECT_THROW(inflater.read(window, sizeof(window)), base::inflate_exception_t);
    EXPECT_EQ(inflater.output_left(), sizeof(window));

    // After a reset, a fresh stream decodes again.
    input.clear();
    append(input, compress({'o', 'k'}));
    inflater.reset();
    EXPECT_FALSE(inflater.broken());
    inflater.read_all(output);
    EXPECT_EQ(contents(output), (std::vector<uint8_t>{'o', 'k'}));
  }
  EXPECT_TRUE(log.has_error_line()) << log.text();
}

TEST(inflate_stream, corruption_after_good_data_keeps_what_was_decoded_before) {
  std::vector<uint8_t> good = screen_like(50000);
  std::vector<uint8_t> compressed = compress(good);
  base::byte_buffer_t input;
  append(input, compressed);
  base::inflate_stream_t inflater(input);
  base::byte_buffer_t output;
  inflater.read_all(output);
  EXPECT_EQ(contents(output), good);
  // After a sync flush the stream stands at a byte boundary, so the first 0xFF is read as a block
  // header, again of the undefined type 3.
  append(input, {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_THROW(inflater.read_all(output), base::inflate_exception_t);
  EXPECT_EQ(contents(output), good);
  EXPECT_EQ(input.size(), 4u);
}

TEST(inflate_stream, stream_needing_a_dictionary_is_refused) {
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, Z_DEFAULT_COMPRESSION), Z_OK);
  const char dictionary[] = "dictionary";
  // Has to come before the first deflate call. It makes zlib flag the header, and inflate then
  // asks for the dictionary instead of decoding. The length 10 leaves out the string's closing
  // zero.
  ASSERT_EQ(deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary), 10), Z_OK);
  uint8_t data[] = "dictionary words";
  uint8_t out[256];
  z.next_in = data;
  z.avail_in = sizeof(data);
  z.next_out = out;
  z.avail_out = sizeof(out);
  ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
  size_t produced = sizeof(out) - z.avail_out;
  deflateEnd(&z);

  base::byte_buffer_t input;
  input.append(out, static_cast<uint32_t>(produced));
  base::inflate_stream_t inflater(input);
  base::byte_buffer_t output;
  EXPECT_THROW(inflater.read_all(output), base::inflate_exception_t);
  EXPECT_TRUE(inflater.broken());
}

TEST(inflate_stream, a_finished_stream_leaves_later_bytes_in_the_input) {
  std::vector<uint8_t> data = screen_like(4000);
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> compressed(size);
  // Unlike compress(), this writes a finished stream with its checksum. `size` goes in as the
  // capacity and comes back as the length used.
  ASSERT_EQ(compress2(compressed.data(), &size, data.data(), static_cast<uLong>(data.size()), 6),
            Z_OK);
  // Cut to the real length first, so that the extra byte directly follows the end of the stream.
  compressed.resize(size);
  compressed.push_back(0xAB);  // after the end of the stream

  base::byte_buffer_t input;
  append(input, compressed);
  base::inflate_stream_t inflater(input);
  base::byte_buffer_t output;
  inflater.read_all(output);
  EXPECT_EQ(contents(output), data);
  EXPECT_TRUE(inflater.finished());
  EXPECT_EQ(contents(input), (std::vector<uint8_t>{0xAB}));
}

}  // namespace
