// The controlling side's decoder on 1920x1080 frames of text, at level 7
// 4:2:0 and level 9 4:4:4, with 10 % and 100 % of the tiles changed (new
// content every frame, so nothing comes from the stores): decode of every
// slice of a frame and its end_frame (store commit), in ms per frame,
// beside inflate of the same compressed bytes through the same streams.
// Frames are coded once per case with 4 slices; a fresh decoder replays
// them in order (the priming whole frame outside the timing).

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "base/wire/inflate_stream.h"
#include "imaging/decoder/frame_decoder.h"
#include "imaging/encoder/frame_coder.h"
#include "imaging/kernels/colour_kernel_table.h"
#include "imaging/wire/slice_wire.h"

namespace {

using namespace imaging;

// Replays coded frames to time the decoder and, as a reference, plain inflate on the same bytes.
// coded_run paints a text screen, changes some tiles per frame, runs the encoder and caches the
// slices per case. Each benchmark walks through that cached run; past its last frame it pauses the
// clock, starts afresh with frame 0 and goes on. Frames must be replayed in order, because decoder
// and inflate streams carry state from one to the next.
constexpr std::int32_t width = 1920;
constexpr std::int32_t height = 1080;
constexpr int frames_per_run = 12;

void paint_text(image_t& image, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h,
                std::mt19937& rng) {
  for (std::int32_t y = y0; y < std::min(y0 + h, height); ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    for (std::int32_t x = x0; x < std::min(x0 + w, width); ++x) row[x] = 0xFFF4F4F0u;
  }
  // The limits keep a whole glyph of 6 x 8 pixels inside the clipped area. A 64x64 tile gets 4
  // lines of 7 glyphs.
  for (std::int32_t y = y0 + 2; y + 10 < std::min(y0 + h, height); y += 14) {
    for (std::int32_t x = x0 + 2; x + 7 < std::min(x0 + w, width); x += 8) {
      const std::uint32_t glyph = rng();
      for (int k = 0; k < 48; ++k) {
        // A glyph has 48 pixels but the random number 32 bits, so pixels 32 to 47 reuse bits 0 to
        // 15. For k = 40, bit 8 decides the pixel in column 4, row 6.
        if ((glyph >> (k % 32)) & 1) {
          reinterpret_cast<std::uint32_t*>(image.pixel(x + k % 6, y + k / 6))[0] = 0xFF202020u;
        }
      }
    }
  }
}

struct coded_run_t {
  std::vector<std::vector<app::frame_update_t>> frames;  // [0] primes
};

// Shared by both benchmarks of a case, so they see the same bytes.
const coded_run_t& coded_run(int percent, bool lossless) {
  static std::array<std::unique_ptr<coded_run_t>, 4> runs;
  // Slots are 0 and 1 for 10 percent, 2 and 3 for 100, the odd ones lossless. Any percentage other
  // than 100 lands in the first two, so a new one needs more slots and a change to the tile draw
  // below.
  std::unique_ptr<coded_run_t>& run = runs[(percent == 100 ? 2 : 0) + (lossless ? 1 : 0)];
  if (run) return *run;
  run = std::make_unique<coded_run_t>();
  select_colour_kernels();
  image_quality_t quality;
  quality.set_level(lossless ? 9 : 7, lossless ? subsampling_444 : subsampling_420);
  frame_coder_t coder(4);
  coder.epoch().reconfigure({width, height, format_bgrx, width * 4}, true, true, quality, false);
  // Seeded by the percentage alone, so the lossy and lossless cases code the same pictures.
  std::mt19937 rng(static_cast<std::uint32_t>(percent));
  image_t frame(width, height, format_bgrx);
  paint_text(frame, 0, 0, width, height, rng);
  // Change flags are per 16x16 block, rounded up: 120 columns and 68 rows.
  const std::uint32_t columns = (width + 15) / 16;
  const std::uint32_t rows = (height + 15) / 16;
  for (int k = 0; k <= frames_per_run; ++k) {
    std::vector<std::uint8_t> changed(std::size_t{columns} * rows, k == 0 ? 1 : 0);
    if (k > 0) {
      for (std::int32_t ty = 0; ty * 64 < height; ++ty) {
        for (std::int32_t tx = 0; tx * 64 < width; ++tx) {
          // Draws about one tile in ten, some 51 of 510 per frame, so the real share varies from
          // frame to frame.
          if (percent != 100 && rng() % 10 != 0) continue;
          paint_text(frame, tx * 64, ty * 64, 64, 64, rng);
          // A 64-pixel tile spans 4 x 4 blocks: tile (29, 16) marks columns 116 to 119 and rows 64
          // to 67. The flags must cover all that was repainted, since they tell the encoder what
          // changed.
          for (std::uint32_t by = ty * 4; by < std::min<std::uint32_t>(ty * 4 + 4, rows); ++by) {
            for (std::uint32_t bx = tx * 4; bx < std::min<std::uint32_t>(tx * 4 + 4, columns);
                 ++bx) {
              changed[std::size_t{by} * columns + bx] = 1;
            }
          }
        }
      }
    }
    frame_input_t input;
    input.image = frame;
    input.changed = changed;
    input.columns = columns;
    input.rows = rows;
    encoder_settings_t settings;
    settings.quality = quality;
    settings.change_type = k == 0 ? change_everything : change_incremental;
    std::vector<app::frame_update_t> slices;
    // Slices are stored in the order the coder hands them over, which is the order of the replay.
    coder.code_frame(input, settings, [&](encoder_slice_t& slice, std::uint32_t) {
      slices.push_back(slice_update(slice));
    });
    run->frames.push_back(std::move(slices));
  }
  return *run;
}

// Holds what lasts between frames: the decoder, both pictures and a slice object reused for each
// update.
struct replay_t {
  frame_decoder_t decoder;
  image_t picture{width, height, format_bgrx};
  image_t previous{width, height, format_bgrx};
  std::unique_ptr<encoder_slice_t> slice;

  void frame(const std::vector<app::frame_update_t>& slices) {
    for (const app::frame_update_t& update : slices) {
      // Works on a copy, so the cached run stays intact for later replays.
      app::frame_update_t copy = update;
      read_slice_update(copy, slice);
      decoder.decode_slice(*slice, picture, previous);
    }
    decoder.end_frame();
  }
};

void decode_frames(benchmark::State& state) {
  const int percent = static_cast<int>(state.range(0));
  const coded_run_t& run = coded_run(percent, state.range(1) != 0);
  std::unique_ptr<replay_t> replay;
  // Starts past the end, so the first iteration sets up the decoder.
  int next = frames_per_run + 1;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    // After 12 timed frames a new decoder is sized and primed with frame 0, off the clock; the
    // coded deltas make sense from that state alone.
    if (next > frames_per_run) {
      state.PauseTiming();
      replay = std::make_unique<replay_t>();
      replay->decoder.resize(width, height);
      replay->frame(run.frames[0]);
      next = 1;
      state.ResumeTiming();
    }
    for (const app::frame_update_t& update : run.frames[next]) {
      bytes += update.planes[0].size() + update.planes[1].size();
    }
    replay->frame(run.frames[next++]);
  }
  state.counters["compressed_bytes_per_frame"] =
      benchmark::Counter(static_cast<double>(bytes) / static_cast<double>(state.iterations()));
}

// The yardstick: the same luma and chroma bytes through inflate alone.
void inflate_frames(benchmark::State& state) {
  const int percent = static_cast<int>(state.range(0));
  const coded_run_t& run = coded_run(percent, state.range(1) != 0);
  std::vector<std::uint8_t> out(1 << 20);
  std::vector<std::unique_ptr<base::inflate_stream_t>> streams;
  // Gives each slice two streams, one per plane: slice 3, plane 1 uses stream 7. The 16 streams
  // therefore serve up to 8 slices.
  const auto inflate_frame = [&](const std::vector<app::frame_update_t>& slices) {
    for (std::size_t i = 0; i < slices.size(); ++i) {
      for (int plane = 0; plane < 2; ++plane) {
        base::byte_buffer_t input = slices[i].planes[plane];
        base::inflate_stream_t& stream = *streams[i * 2 + plane];
        stream.set_input(input);
        // A completely filled output buffer may mean more data is waiting, so it reads again until
        // some room is left. The output is overwritten and dropped.
        do {
          stream.read(out.data(), static_cast<std::uint32_t>(out.size()));
        } while (stream.output_left() == 0);
      }
    }
  };
  int next = frames_per_run + 1;
  for (auto _ : state) {
    if (next > frames_per_run) {
      state.PauseTiming();
      // Streams are renewed together with frame 0, because later frames continue the compression
      // history of earlier ones.
      streams.clear();
      for (int i = 0; i < 16; ++i) streams.push_back(std::make_unique<base::inflate_stream_t>());
      inflate_frame(run.frames[0]);
      next = 1;
      state.ResumeTiming();
    }
    inflate_frame(run.frames[next++]);
  }
}

}  // namespace

// Arguments: percent of tiles changed, lossless (level 9 4:4:4) or level 7 4:2:0.
BENCHMARK(decode_frames)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Uses the same argument pairs as decode_frames, so each result has its counterpart from the same
// cached run.
BENCHMARK(inflate_frames)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
