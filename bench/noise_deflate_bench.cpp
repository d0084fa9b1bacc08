// zlib's cost on a slice stream of full-screen noise: 1 MiB frames of 4 KiB
// tiles (one flat tile first, as the screen's marker is), searched for
// repeats, coded literal only, and as deflate_effort_t chooses; beside them
// the byte counting that choice runs over every byte coded. Bytes per
// second are of input; out_per_in is the stream's output per input byte.

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/deflate_stream.h"
#include "base/wire/literal_cost.h"
#include "imaging/encoder/deflate_effort.h"

namespace {

constexpr std::size_t frame_bytes = 1024 * 1024;
constexpr std::size_t tile_bytes = 4096;

std::vector<std::uint8_t> noise_frame() {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> frame(frame_bytes);
  for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
  std::memset(frame.data(), 0x80, tile_bytes);
  return frame;
}

// Argument: 0 searched, 1 literal only, 2 chosen by deflate_effort_t.
void noise_deflate(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = noise_frame();
  base::byte_buffer_t out;
  base::deflate_stream_t stream(out);
  // Only the chosen coding counts bytes, so the others are zlib's alone.
  const bool choose = state.range(0) == 2;
  std::optional<imaging::deflate_effort_t> effort;
  if (choose) effort.emplace(stream);
  stream.set_literal_only(state.range(0) == 1);
  std::uint64_t literal_frames = 0;
  for (auto _ : state) {
    if (stream.literal_only()) ++literal_frames;
    for (std::size_t at = 0; at < frame.size(); at += tile_bytes) {
      stream.write(frame.data() + at, tile_bytes);
      if (choose) effort->after_write();
    }
    stream.flush();
    if (choose) effort->after_frame();
    out.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
  state.counters["out_per_in"] =
      static_cast<double>(stream.total_out()) / static_cast<double>(stream.total_in());
  state.counters["literal_frames"] =
      static_cast<double>(literal_frames) / static_cast<double>(state.iterations());
}
BENCHMARK(noise_deflate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void noise_literal_cost(benchmark::State& state) {
  const std::vector<std::uint8_t> frame = noise_frame();
  base::literal_cost_t cost;
  for (auto _ : state) {
    for (std::size_t at = 0; at < frame.size(); at += tile_bytes)
      cost.add(frame.data() + at, tile_bytes);
    benchmark::DoNotOptimize(cost.bytes());
    cost.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(noise_literal_cost)->Unit(benchmark::kMicrosecond);

}  // namespace
