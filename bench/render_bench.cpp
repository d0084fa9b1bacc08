// Presenting a 1080p frame of which 10 % changed (a band of whole 16 x 16
// blocks) or all of it, through the CPU renderer (memory surface) and the GL
// renderer (Mesa, EGL pbuffer): marking, commit, upload and draw. Yardstick:
// memcpy of the same changed bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/render/gl_screen_renderer.h"

namespace {

constexpr int frame_w = 1920;
constexpr int frame_h = 1080;
// 10 % of the blocks: a band of 12 of the 120 block columns, all 68 rows.
constexpr std::uint32_t band_columns = 12;
constexpr std::uint32_t block_columns = frame_w / 16;
constexpr std::uint32_t block_rows = (frame_h + 15) / 16;

// A headless view's own size, into which a 1080p picture is shrunk.
constexpr int headless_w = 1280;
constexpr int headless_h = 800;

std::unique_ptr<platform::i_render_surface_t> surface_for(const std::string& kind, int w, int h,
                                                          std::string* problem) {
  if (kind == "gl") return platform::make_offscreen_gl_surface(w, h, problem);
  return platform::make_memory_render_surface(w, h);
}

void present_dirty(benchmark::State& state, const std::string& kind, std::uint32_t columns,
                   int view_w = frame_w, int view_h = frame_h) {
  std::string problem;
  auto surface = surface_for(kind, view_w, view_h, &problem);
  if (!surface) {
    state.SkipWithError(problem.c_str());
    return;
  }
  base::auto_acquire_t<imaging::gl_screen_renderer_t> renderer(
      new imaging::gl_screen_renderer_t(surface.get(), imaging::scale_shrink));
  renderer->set_viewport_count(1);
  renderer->set_viewport_size(0, {frame_w, frame_h});
  renderer->commit_frame(0);
  renderer->draw_viewport(0);  // the first pass sends everything
  const std::uint64_t before = renderer->uploaded_bytes();
  std::uint32_t start = 0;
  std::vector<std::uint8_t> column;
  for (auto _ : state) {
    imaging::image_t image = renderer->lock_viewport_image(1, 0);
    std::memset(image.pixel(static_cast<std::int32_t>(start * 16), 0), static_cast<int>(start), 64);
    for (std::uint32_t by = 0; by < block_rows; ++by) {
      for (std::uint32_t bx = start; bx < start + columns; ++bx) {
        renderer->mark_block_dirty(0, bx, by);
      }
    }
    renderer->commit_frame(0);
    renderer->draw_viewport(0);
    // A view shows its frame when read, as a headless view's probe reads a
    // column at every present.
    surface->run_in_context(
        [&](platform::i_render_api_t& api) { api.read_pixels(1, view_h, column); });
    start = columns == block_columns ? 0 : (start + columns) % (block_columns - columns);
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["bytes_uploaded_per_frame"] =
      static_cast<double>(renderer->uploaded_bytes() - before) / frames;
}

void BM_render_present_1080p_dirty_10pct_cpu(benchmark::State& state) {
  present_dirty(state, "cpu", band_columns);
}
void BM_render_present_1080p_dirty_10pct_gl(benchmark::State& state) {
  present_dirty(state, "gl", band_columns);
}
// Every block, as a moving gradient or noise changes it.
void BM_render_present_1080p_dirty_all_cpu(benchmark::State& state) {
  present_dirty(state, "cpu", block_columns);
}
void BM_render_present_1080p_dirty_all_shrunk_cpu(benchmark::State& state) {
  present_dirty(state, "cpu", block_columns, headless_w, headless_h);
}

void BM_render_memcpy_dirty_10pct(benchmark::State& state) {
  std::vector<std::uint8_t> from(static_cast<std::size_t>(frame_w) * frame_h * 4, 7);
  std::vector<std::uint8_t> to(from.size());
  const std::size_t row = band_columns * 16 * 4;
  for (auto _ : state) {
    for (int y = 0; y < frame_h; ++y) {
      std::memcpy(&to[static_cast<std::size_t>(y) * frame_w * 4],
                  &from[static_cast<std::size_t>(y) * frame_w * 4], row);
    }
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(row) * frame_h;
}

BENCHMARK(BM_render_present_1080p_dirty_10pct_cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_present_1080p_dirty_10pct_gl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_present_1080p_dirty_all_cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_present_1080p_dirty_all_shrunk_cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_memcpy_dirty_10pct)->Unit(benchmark::kMillisecond);

}  // namespace
