// Compression streams against plain zlib on screen-like data: rows of
// pixels that repeat with small changes (background, window frames, text).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/deflate_stream.h"
#include "base/wire/inflate_stream.h"

namespace {

// Measures compression and decompression of one synthetic 1 MiB screen, through the project's
// streams and through zlib's one-call functions. The picture is generated once and shared by the
// four benchmarks. Each iteration handles the complete picture with a new stream or a
// self-contained zlib call, so no history carries over. Throughput counts uncompressed bytes in
// both directions, and the two decompression benchmarks check the restored size after their loops.
constexpr uint32_t width = 512;
constexpr uint32_t height = 512;  // 512 x 512 x 4 bytes = 1 MiB

std::vector<uint8_t> make_screen() {
  std::vector<uint8_t> pixels(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t{y} * width + x) * 4];
      // Each band of 32 rows adds one step to the three low channels. Row 100 is in band 3 and
      // gives 0xFF233343; the last band adds 15, which causes no carry between channels.
      uint32_t argb = 0xFF203040u + (y / 32) * 0x010101u;  // banded background
      bool in_window = x >= 64 && x < 448 && y >= 48 && y < 464;
      if (in_window) {
        argb = (y < 72) ? 0xFF3070C0u : 0xFFF0F0F0u;  // title bar, client area
        if (x == 64 || x == 447 || y == 48 || y == 463) argb = 0xFF101010u;
        // Lines of "text": a glyph pattern that repeats along the row and
        // changes from line to line.
        uint32_t line = (y - 80) / 14;
        // Above row 80 the unsigned subtraction for line wraps, but its value is used under this
        // test alone.
        if (y >= 80 && (y - 80) % 14 < 10 && x >= 80 && x < 430) {
          uint32_t glyph = (x / 7 + line * 3) % 11;
          // At x = 82, y = 80 the glyph is 11 % 11 = 0 and (5 * 3 + 10 + 0) % 5 = 0, so the pixel
          // is black. Glyphs repeat every 11 cells of 7 pixels, 77 pixels along a row.
          if (((x % 7) * 3 + (y % 14) + glyph) % 5 == 0) argb = 0xFF000000u;
        }
      }
      // Stores the lowest byte first explicitly, so the data is the same on any byte order.
      p[0] = static_cast<uint8_t>(argb);
      p[1] = static_cast<uint8_t>(argb >> 8);
      p[2] = static_cast<uint8_t>(argb >> 16);
      p[3] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return pixels;
}

const std::vector<uint8_t>& screen() {
  static const std::vector<uint8_t> pixels = make_screen();
  return pixels;
}

std::vector<uint8_t> compressed_screen() {
  base::byte_buffer_t out;
  base::deflate_stream_t deflater(out);
  deflater.write(screen().data(), static_cast<uint32_t>(screen().size()));
  // The flush has to come before the output is read, or bytes still held by the stream would be
  // missing. The result is copied because the buffer is local.
  deflater.flush();
  const uint8_t* p = out.peek(0);
  return std::vector<uint8_t>(p, p + out.size());
}

void bm_deflate_stream(benchmark::State& state) {
  const auto& data = screen();
  base::byte_buffer_t out(2 * 1024 * 1024);
  for (auto _ : state) {
    // Emptied each time, so the "compressed" counter shows one pass and not a running total.
    out.clear();
    base::deflate_stream_t deflater(out);
    deflater.write(data.data(), static_cast<uint32_t>(data.size()));
    deflater.flush();
    benchmark::DoNotOptimize(out.peek(0));
  }
  state.counters["compressed"] = out.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void bm_zlib_compress2(benchmark::State& state) {
  const auto& data = screen();
  // compressBound gives the worst-case size, so the output always fits.
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(data.size())));
  uLongf size = 0;
  for (auto _ : state) {
    // The size is the capacity on entry and the compressed length on return. Without this reset
    // the next pass would be offered just the previous length.
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()),
              Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["compressed"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void bm_inflate_stream(benchmark::State& state) {
  const std::vector<uint8_t> compressed = compressed_screen();
  base::byte_buffer_t input(static_cast<uint32_t>(compressed.size()));
  base::byte_buffer_t out(2 * 1024 * 1024);
  for (auto _ : state) {
    // Refilled for each pass, so the stream starts on complete input whatever the last pass left;
    // the copy is part of the timing.
    input.clear();
    input.append(compressed.data(), static_cast<uint32_t>(compressed.size()));
    out.clear();
    base::inflate_stream_t inflater(input);
    inflater.read_all(out);
    benchmark::DoNotOptimize(out.peek(0));
  }
  // Compares sizes, not contents, for the last pass.
  if (out.size() != screen().size()) state.SkipWithError("round trip lost data");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen().size()));
}

void bm_zlib_uncompress(benchmark::State& state) {
  std::vector<uint8_t> compressed(compressBound(static_cast<uLong>(screen().size())));
  uLongf compressed_size = static_cast<uLongf>(compressed.size());
  compress2(compressed.data(), &compressed_size, screen().data(),
            static_cast<uLong>(screen().size()), Z_DEFAULT_COMPRESSION);
  std::vector<uint8_t> out(screen().size());
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    // Takes the length compress2 returned, not the size of the vector, which is the larger worst
    // case.
    uncompress(out.data(), &size, compressed.data(), compressed_size);
    benchmark::DoNotOptimize(out.data());
  }
  if (size != screen().size()) state.SkipWithError("round trip lost data");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * screen().size()));
}

BENCHMARK(bm_deflate_stream)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_zlib_compress2)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_inflate_stream)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_zlib_uncompress)->Unit(benchmark::kMicrosecond);

}  // namespace
