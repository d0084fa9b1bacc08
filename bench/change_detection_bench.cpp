// Change detection of 1080p frames: the whole detector (tiles compared with
// the previous frame, moved-region search, propagation to one reader) with
// 0, 1, 10 and 100 % of the tiles changed, every tile or only the dirty ones;
// the bare full-frame hash pass and a memcpy of the same frame beside it; and
// the moved-region search while a document scrolls (followed, and searched
// anew each frame), and the tiles a scroll rebuilds from the frame before.
// Throughput is of wall time: the detector's helper
// threads do part of a pass.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/change/frame_change_detector.h"
#include "imaging/change/frame_test_util.h"
#include "imaging/change/moved_region.h"
#include "imaging/change/moved_tiles.h"
#include "imaging/change/tile_hashes.h"

namespace {

using namespace imaging;

constexpr std::int32_t width = 1920;
constexpr std::int32_t height = 1080;
constexpr double frame_bytes = double{width} * height * 4;

bool picked(std::size_t tile, int percent) {
  return static_cast<int>((tile * 7919) % 100) < percent;
}

// A frame and a copy with one pixel changed in `percent` % of the tiles.
struct frame_pair_t {
  explicit frame_pair_t(int percent)
      : a(test::document_frame(width, height)),
        b(test::document_frame(width, height)),
        dirty(width, height) {
    const image_t image = b->image();
    for (std::uint32_t r = 0; r < dirty.rows(); ++r) {
      for (std::uint32_t c = 0; c < dirty.columns(); ++c) {
        if (!picked(std::size_t{r} * dirty.columns() + c, percent)) continue;
        image.pixel(static_cast<std::int32_t>(16 * c + 3),
                    static_cast<std::int32_t>(16 * r + 5))[0] ^= 0x55;
        dirty.row(r)[c] = 0xFF;
      }
    }
  }
  std::shared_ptr<retained_frame_t> a;
  std::shared_ptr<retained_frame_t> b;
  tile_map_t dirty;
};

void change_detection(benchmark::State& state, bool dirty_only) {
  const int percent = static_cast<int>(state.range(0));
  frame_pair_t frames(percent);
  moved_region_detector_t moved;
  frame_change_detector_t detector("bench", &moved);
  const auto reader = detector.create_reader();
  frame_ref_t previous;
  detector.process(frames.a, previous);
  reader->update();
  tile_map_t dirty;
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    dirty.assign(frames.dirty);
    detector.process(odd ? frame_ref_t(frames.b) : frame_ref_t(frames.a), previous,
                     dirty_only ? &dirty : nullptr);
    reader->update();
    benchmark::DoNotOptimize(reader->changed_tiles().flags());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}

void BM_change_detection_full(benchmark::State& state) { change_detection(state, false); }
void BM_change_detection_dirty(benchmark::State& state) { change_detection(state, true); }
BENCHMARK(BM_change_detection_full)
    ->Arg(0)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_change_detection_dirty)
    ->Arg(0)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_tile_hashes_full_frame(benchmark::State& state) {
  const auto frame = test::document_frame(width, height);
  const image_t image = frame->image();
  tile_hashes_t hashes;
  for (auto _ : state) {
    hashes.compute(image);
    benchmark::DoNotOptimize(hashes.hashes());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_tile_hashes_full_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_memcpy_frame(benchmark::State& state) {
  const auto frame = test::document_frame(width, height);
  std::vector<std::uint8_t> target(static_cast<std::size_t>(frame_bytes));
  for (auto _ : state) {
    std::memcpy(target.data(), frame->image().bits(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_memcpy_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A document scrolling up 40 pixels a frame; arg 1 follows the block, arg 0
// searches anew every frame.
void BM_moved_region_scroll(benchmark::State& state) {
  constexpr int steps = 16;
  std::vector<frame_ref_t> frames;
  for (int i = 0; i < steps; ++i) frames.push_back(test::document_frame(width, height, 0, 40 * i));
  tile_map_t changed(width, height);
  changed.set_all();
  moved_region_detector_t detector;
  if (state.range(0) == 0) detector.set_tracking_window(0);
  int i = 0;
  std::int64_t found = 0;
  for (auto _ : state) {
    const int next = (i + 1) % steps;
    const base::point_t motion = detector.detect(frames[i], frames[next]->image(), changed);
    found += motion.y == -40 ? 1 : 0;
    i = next;
  }
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_moved_region_scroll)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The tiles a scroll of 40 pixels rebuilds from the frame before, every
// tile a candidate: two frames read once when they all match.
void BM_moved_tiles_scroll(benchmark::State& state) {
  const frame_ref_t old = test::document_frame(width, height, 0, 0);
  const frame_ref_t now = test::document_frame(width, height, 0, 40);
  tile_map_t tiles(width, height);
  std::int64_t marked = 0;
  for (auto _ : state) {
    tiles.set_all();
    mark_moved_tiles(tiles, old->image(), now->image(), {0, -40});
    marked = std::count(tiles.flags(), tiles.flags() + tiles.tile_count(), 1);
  }
  state.counters["marked"] = static_cast<double>(marked);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_moved_tiles_scroll)->Unit(benchmark::kMillisecond);

}  // namespace
