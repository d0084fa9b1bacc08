// The never-finished zlib decompressor. Any bytes, fed in pieces, decode
// or throw inflate_exception_t, after which the stream stays broken until
// reset. The input compressed by the channel's compressor decodes to itself,
// however the compressed bytes are cut.
//
// Input: one byte that chooses the piece size, then the bytes.

#include <cstring>

#include "base/memory/byte_buffer.h"
#include "base/wire/deflate_stream.h"
#include "base/wire/inflate_stream.h"
#include "fuzz/fuzz_check.h"

namespace {

// Enough for every test input; a stream that inflates beyond is cut off
// here rather than given the memory.
constexpr uint32_t max_output = 1u << 20;

// Feeds `size` bytes in pieces of `piece`, reading after each; false when
// the stream threw.
bool feed(base::inflate_stream_t& stream, base::byte_buffer_t& input, const uint8_t* data,
          size_t size, size_t piece, base::byte_buffer_t& output) {
  for (size_t at = 0; at < size || at == 0; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    if (n) input.append(data + at, static_cast<uint32_t>(n));
    for (;;) {
      uint8_t* space = output.prepare(4096);
      FUZZ_CHECK(space != nullptr);
      try {
        stream.read(space, 4096);
      } catch (const base::inflate_exception_t&) {
        FUZZ_CHECK(stream.broken());
        return false;
      }
      output.commit(4096 - stream.output_left());
      if (stream.output_left() != 0 || output.size() > max_output) break;
    }
    if (output.size() > max_output || size == 0) break;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const uint8_t choice = data[0];
  const size_t piece = 1 + choice % 64 * 97;
  ++data;
  --size;

  // Any bytes as a compressed stream.
  {
    base::byte_buffer_t input;
    base::byte_buffer_t output;
    base::inflate_stream_t stream(input);
    if (!feed(stream, input, data, size, piece, output)) {
      uint8_t byte = 0;
      bool threw = false;
      try {
        stream.read(&byte, 1);
      } catch (const base::inflate_exception_t&) {
        threw = true;
      }
      FUZZ_CHECK(threw);
      stream.reset();
      FUZZ_CHECK(!stream.broken());
    }
  }

  // The bytes through the compressor and back.
  base::byte_buffer_t compressed;
  {
    base::deflate_stream_t deflate(compressed);
    deflate.set_level(choice % 10);
    deflate.write(data, static_cast<uint32_t>(size));
    deflate.flush();
  }
  base::byte_buffer_t input;
  base::byte_buffer_t output;
  base::inflate_stream_t stream(input);
  FUZZ_CHECK(feed(stream, input, compressed.peek(0), compressed.size(), piece, output));
  FUZZ_CHECK(output.size() == size);
  FUZZ_CHECK(size == 0 || std::memcmp(output.peek(0), data, size) == 0);
  return 0;
}
