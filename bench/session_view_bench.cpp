// Presenting a 1080p frame of which 10 % changed (a band of whole 16 x 16
// blocks) on a screen, the session window's way beside the GLX window's:
// the renderer draws into the Qt remote view's memory frame, which is
// copied and painted by Qt on the main thread (timed until painted), and
// the same renderer drawing with GL into a GLX window. Both on an X server
// of the run's own (Xvfb, Mesa) unless DISPLAY names one.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "imaging/render/gl_screen_renderer.h"
#include "platform/xvfb_test_util.h"
#include "ui/session/windows/remote_view.h"
#include "ui/shell/window_host.h"

namespace {

constexpr int frame_w = 1920;
constexpr int frame_h = 1080;
constexpr std::uint32_t band_columns = 12;  // of 120: 10 %
constexpr std::uint32_t block_rows = (frame_h + 15) / 16;

// The X server and the Qt application of the run, made at the first use.
struct screen_t {
  screen_t() {
    if (std::getenv("DISPLAY") == nullptr) {
      server = std::make_unique<platform::test::xvfb_server_t>("1920x1080x24");
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (!server || server->running()) host = std::make_unique<ui::window_host_t>();
  }
  std::unique_ptr<platform::test::xvfb_server_t> server;
  // The Qt application and its loop over the main queue.
  std::unique_ptr<ui::window_host_t> host;
};

screen_t& screen() {
  static screen_t made;
  return made;
}

// One frame: a band of blocks changed, committed and drawn.
void present_band(imaging::gl_screen_renderer_t& renderer, std::uint32_t& start) {
  imaging::image_t image = renderer.lock_viewport_image(1, 0);
  std::memset(image.pixel(static_cast<std::int32_t>(start * 16), 0), static_cast<int>(start), 64);
  for (std::uint32_t by = 0; by < block_rows; ++by) {
    for (std::uint32_t bx = start; bx < start + band_columns; ++bx) {
      renderer.mark_block_dirty(0, bx, by);
    }
  }
  renderer.commit_frame(0);
  renderer.draw_viewport(0);
  start = (start + band_columns) % (120 - band_columns);
}

void run(benchmark::State& state, platform::i_render_surface_t& surface,
         const std::function<void()>& shown) {
  base::auto_acquire_t<imaging::gl_screen_renderer_t> renderer(
      new imaging::gl_screen_renderer_t(&surface, imaging::scale_unscaled));
  renderer->set_viewport_count(1);
  renderer->set_viewport_size(0, {frame_w, frame_h});
  renderer->layout();
  renderer->commit_frame(0);
  renderer->draw_viewport(0);
  shown();
  const std::uint64_t before = renderer->uploaded_bytes();
  std::uint32_t start = 0;
  for (auto _ : state) {
    present_band(*renderer, start);
    shown();
  }
  state.counters["bytes_uploaded_per_frame"] =
      static_cast<double>(renderer->uploaded_bytes() - before) /
      static_cast<double>(state.iterations());
}

void BM_view_present_1080p_dirty_10pct_qt(benchmark::State& state) {
  screen_t& s = screen();
  if (!s.host) {
    state.SkipWithError(s.server->problem().c_str());
    return;
  }
  ui::remote_view_t view(platform::main_queue());
  view.setFixedSize(frame_w, frame_h);
  view.show();
  for (int i = 0; i < 200 && view.bounds().width() != frame_w; ++i) s.host->run_for(10000);
  // Until Qt painted what was presented (bounded), in steps of a
  // millisecond of its loop.
  const auto shown = [&view, &s] {
    const std::uint64_t painted = view.paints();
    for (int i = 0; i < 10000 && view.paints() == painted; ++i) s.host->run_for(1000);
  };
  run(state, view, shown);
}

void BM_view_present_1080p_dirty_10pct_glx(benchmark::State& state) {
  screen_t& s = screen();
  if (!s.host) {
    state.SkipWithError(s.server->problem().c_str());
    return;
  }
  std::string problem;
  auto surface = platform::make_x11_gl_window_surface(frame_w, frame_h, &problem);
  if (!surface) {
    state.SkipWithError(problem.c_str());
    return;
  }
  // The GLX surface's present is its buffer swap.
  run(state, *surface, [] {});
}

}  // namespace

// Sanitizer builds: what the desktop bus library keeps once Qt's platform
// used it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

BENCHMARK(BM_view_present_1080p_dirty_10pct_qt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_view_present_1080p_dirty_10pct_glx)->Unit(benchmark::kMillisecond);

}  // namespace
