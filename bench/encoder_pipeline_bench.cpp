// The whole encoder pipeline on 1920x1080 frames at level 7 4:2:0: frame
// steps, both stages on an event dispatcher's shared workers (1, 4 and 8
// workers, as many slices) and the owner's slice hand-over. A still desktop,
// typing (one block a frame), scrolling by 20 pixels with the capture's move
// hints, a full-screen video-like change coded with VP8 (all lossy), and
// full-screen noise at the lossless level (level 9, 4:4:4), with the
// slice streams at zlib's default level and, beside it, at level 0.
// Time per iteration: from the frame's arrival to the end of its frame step
// (after the last slice, each made into its 0x0b packet by the owner);
// frames/s is its inverse, since one frame is in flight at a time. Bytes
// per frame are packet bytes after a first pass through the cycle (the
// repeated frames then come from the peer's stores). Run beside `encoder_frames` for zlib 6 of the
// raw changed tiles and whole-frame VP8 of the same kinds of scenes.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>

#include "base/dispatch/event_dispatcher.h"
#include "base/sync/event.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "imaging/encoder/encoder_pipeline.h"
#include "imaging/kernels/colour_kernel_table.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/peer/desktop_packets.h"

namespace {

using namespace imaging;

constexpr std::int32_t frame_width = 1920;
constexpr std::int32_t frame_height = 1080;
constexpr std::uint32_t block_columns = 120;
constexpr std::uint32_t block_rows = 68;
constexpr int cycle = 8;

struct scene_step_t {
  image_t frame;
  std::vector<std::uint8_t> changed;
  std::vector<std::uint8_t> moved;
  move_offset_t offset;
};

// Lines of dark strokes on a light page, shifted up by `scroll` pixels.
void page(image_t& image, std::int32_t scroll) {
  for (std::int32_t y = 0; y < frame_height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(image.pixel(0, y));
    const std::int32_t line = y + scroll;
    for (std::int32_t x = 0; x < frame_width; ++x) {
      const bool ink = line % 24 < 15 && ((x * 5 + line / 24 * 7) % 13 < 5) && x % 97 > 6;
      row[x] = ink ? 0xFF1E1E1Eu : 0xFFF6F6F2u;
    }
  }
}

bool same_block(const image_t& a, std::int32_t ax, std::int32_t ay, const image_t& b,
                std::int32_t bx, std::int32_t by) {
  for (std::int32_t r = 0; r < 16 && ay + r < frame_height; ++r) {
    if (std::memcmp(a.pixel(ax, ay + r), b.pixel(bx, by + r), 64) != 0) return false;
  }
  return true;
}

void compare(const image_t& before, scene_step_t& step) {
  step.changed.assign(block_columns * block_rows, 0);
  step.moved.assign(block_columns * block_rows, 0);
  for (std::uint32_t i = 0; i < block_rows; ++i) {
    for (std::uint32_t j = 0; j < block_columns; ++j) {
      const std::int32_t x = static_cast<std::int32_t>(j) * 16;
      const std::int32_t y = static_cast<std::int32_t>(i) * 16;
      if (same_block(before, x, y, step.frame, x, y)) continue;
      step.changed[i * block_columns + j] = 1;
      const std::int32_t sy = y - step.offset.dy;
      if (step.offset.dy != 0 && sy >= 0 && sy + 16 <= frame_height &&
          same_block(before, x, sy, step.frame, x, y)) {
        step.moved[i * block_columns + j] = 1;
      }
    }
  }
}

std::vector<scene_step_t> make_scene(int scene) {
  std::vector<scene_step_t> steps(cycle);
  std::mt19937 rng(static_cast<std::uint32_t>(scene));
  image_t base(frame_width, frame_height, format_bgrx);
  page(base, 0);
  for (int k = 0; k < cycle; ++k) {
    scene_step_t& step = steps[k];
    step.frame = image_t(frame_width, frame_height, format_bgrx);
    step.frame.copy_pixels_from(base);
    if (scene == 1) {  // typing: one glyph cell further each frame
      for (std::int32_t y = 300; y < 316; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(step.frame.pixel(0, y));
        for (std::int32_t x = 16 * k; x < 16 * k + 12; ++x) row[x] = 0xFF000000u | rng();
      }
    } else if (scene == 2) {  // scrolling
      page(step.frame, 20 * k);
      step.offset = {0, -20};
    } else if (scene >= 4) {  // noise
      for (std::int32_t y = 0; y < frame_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(step.frame.pixel(0, y));
        for (std::int32_t x = 0; x < frame_width; ++x) row[x] = 0xFF000000u | rng();
      }
    } else if (scene == 3) {  // video
      for (std::int32_t y = 0; y < frame_height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(step.frame.pixel(0, y));
        for (std::int32_t x = 0; x < frame_width; ++x) {
          const std::uint32_t v = static_cast<std::uint32_t>((x + 6 * k) / 5 + y / 4) & 0xFF;
          row[x] = 0xFF000000u | v << 16 | (255 - v) << 8 | ((v + (rng() & 7)) & 0xFF);
        }
      }
    }
  }
  for (int k = 0; k < cycle; ++k) {
    const scene_step_t& before = steps[(k + cycle - 1) % cycle];
    compare(before.frame, steps[k]);
  }
  // The cycle's wrap-around frame moves backwards: no move hint for it.
  if (scene == 2) {
    steps[0].offset = {};
    std::fill(steps[0].moved.begin(), steps[0].moved.end(), 0);
  }
  return steps;
}

class bench_handle_t : public i_capture_handle_t {
 public:
  explicit bench_handle_t(const std::vector<scene_step_t>& steps) : steps_(steps) {}
  std::string name() const override { return "screen_0"; }
  display_area_t area() const override { return {}; }
  std::uint64_t id() const override { return 0; }
  void push(int k) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(k);
  }
  bool take_frame() override {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
      ++idle_takes_;
      idle_.notify_all();
      return false;
    }
    current_ = waiting_.front();
    waiting_.pop_front();
    return true;
  }
  image_t lock_frame() override { return current_ < 0 ? image_t() : steps_[current_].frame; }
  void unlock_frame() override {}
  block_grid_t changed_blocks() override {
    return {steps_[current_].changed, block_columns, block_rows};
  }
  block_grid_t moved_blocks() override {
    return {steps_[current_].moved, block_columns, block_rows};
  }
  move_offset_t move_offset() override { return steps_[current_].offset; }
  bool fill_tile_rates(std::vector<double>&, std::uint32_t, std::uint32_t) override {
    return false;
  }
  std::uint64_t idle_takes() {
    std::lock_guard lock(mutex_);
    return idle_takes_;
  }
  void wait_idle_after(std::uint64_t count) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return idle_takes_ > count; });
  }

 private:
  const std::vector<scene_step_t>& steps_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<int> waiting_;
  int current_ = -1;
  std::uint64_t idle_takes_ = 0;
};

class bench_display_t : public i_capture_display_t {
 public:
  explicit bench_display_t(std::shared_ptr<bench_handle_t> handle) : handle(std::move(handle)) {}
  base::waitable_t* frame_waitable() override { return &frames; }
  std::shared_ptr<i_capture_handle_t> capture_monitor(const std::string&) override {
    return handle;
  }
  std::shared_ptr<i_capture_handle_t> capture_monitor_area(const std::string&,
                                                           const display_area_t&) override {
    return handle;
  }
  std::shared_ptr<i_capture_handle_t> capture_by_id(std::uint64_t) override { return handle; }
  void on_refresh_request() override {}
  base::event_t frames;
  std::shared_ptr<bench_handle_t> handle;
};

struct bench_owner_t : i_encoder_owner_t {
  void on_geometry(const picture_geometry_t&, const std::string&) override {}
  // The owner's own work: the slice as its packet's bytes.
  void on_slice(const encoder_slice_t& slice, std::uint32_t count, const std::string&) override {
    const app::frame_update_packet_t packet(0, static_cast<std::uint8_t>(count), 0,
                                            slice_update(slice));
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    base::prot::packet_registry_t().write_packet(packet, writer);
    bytes += buffer.size();
  }
  void on_frame_done() override {}
  void on_reset() override {}
  void on_suspended(bool) override {}
  void on_captured(const picture_geometry_t&, const std::uint8_t*) override {}
  std::atomic<std::uint64_t> bytes{0};
};

void encoder_pipeline(benchmark::State& state) {
  const int scene = static_cast<int>(state.range(0));
  const auto workers = static_cast<std::uint32_t>(state.range(1));
  select_colour_kernels();
  std::vector<scene_step_t> steps = make_scene(scene);
  auto handle = std::make_shared<bench_handle_t>(steps);
  bench_display_t display(handle);
  bench_owner_t owner;
  base::event_dispatcher_t dispatcher(workers);
  dispatcher.start();
  base::wake_pipe_t wake;
  encoder_pipeline_t pipeline(&dispatcher, &wake, display, owner, workers);
  image_quality_t quality;
  // Noise goes at the lossless level: every plane whole, nothing for VP8.
  if (scene >= 4)
    quality.set_level(9, subsampling_444);
  else
    quality.set_level(7, subsampling_420);
  pipeline.settings().set_quality(quality, false);
  pipeline.settings().set_vp8_quality(15);
  // The streams' stored blocks, beside the default level of scene 4.
  if (scene == 5) pipeline.settings().set_deflate_level(0);
  pipeline.settings().set_all_lossy(scene == 3);
  pipeline.settings().set_suspended(false);
  dispatcher.run_on_control_thread(base::ret_method_t<void>([&] { pipeline.start(); }));
  dispatcher.sync();
  std::uint32_t stamp = 0;
  const auto one = [&](int k) {
    // Noise never repeats on a screen: a fresh first pixel in every tile
    // keeps the repeated cycle out of the peer's stores.
    if (scene >= 4) {
      ++stamp;
      image_t& frame = steps[static_cast<std::size_t>(k % cycle)].frame;
      for (std::int32_t y = 0; y < frame_height; y += 64) {
        for (std::int32_t x = 0; x < frame_width; x += 64) {
          std::memcpy(frame.pixel(x, y), &stamp, sizeof stamp);
        }
      }
    }
    const std::uint64_t before = handle->idle_takes();
    handle->push(k);
    display.frames.signal();
    handle->wait_idle_after(before);
  };
  for (int k = 0; k < cycle; ++k) one(k);  // the first pass fills caches and VP8 streams
  owner.bytes = 0;
  int k = 0;
  for (auto _ : state) one(k++ % cycle);
  state.counters["bytes_per_frame"] =
      static_cast<double>(owner.bytes) / static_cast<double>(state.iterations());
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  dispatcher.run_on_control_thread(base::ret_method_t<void>([&] { pipeline.stop(); }));
  dispatcher.sync();
  dispatcher.stop();
}

}  // namespace

// Arguments: scene (0 still, 1 typing, 2 scrolling, 3 video, 4 noise at
// level 9 4:4:4, 5 such noise with the streams at deflate level 0),
// workers.
BENCHMARK(encoder_pipeline)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
