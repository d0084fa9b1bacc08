// The controlled side's whiteboard on two 1080p monitors: one full redraw
// with every cap reached (the most drawing users, each with the most
// shapes, one stroke per user at the most points), beside clearing and
// presenting the same two screens with nothing drawn. GL (Mesa, EGL
// pbuffer) and the CPU renderer (memory surface).

#include <benchmark/benchmark.h>

#include <string>

#include "ui/overlays/whiteboard_board.h"
#include "ui/overlays/whiteboard_screens.h"

namespace {

std::vector<platform::monitor_t> two_1080p() {
  return {platform::monitor_t{1, "screen_1", {0, 0, 1920, 1080}, true},
          platform::monitor_t{2, "screen_2", {1920, 0, 3840, 1080}, false}};
}

ui::whiteboard_screens_t::surface_factory_t surfaces(const std::string& kind) {
  if (kind == "gl") {
    return [](int w, int h) {
      std::string problem;
      return platform::make_offscreen_gl_surface(w, h, &problem);
    };
  }
  return [](int w, int h) { return platform::make_memory_render_surface(w, h); };
}

void fill_to_caps(ui::wb::board_t& board) {
  using ui::wb::board_t;
  for (std::uint32_t user = 0; user < board_t::max_users; ++user) {
    for (std::size_t i = 0; i < board_t::max_user_shapes; ++i) {
      const auto tool = static_cast<std::uint8_t>(1 + (i % 8));
      const int x = static_cast<int>((user * 113 + i * 37) % 3700);
      const int y = static_cast<int>((user * 71 + i * 53) % 1000);
      board.begin_shape(user, tool, 0x77FF0000u + user, {x, y});
      const std::size_t points = i == 0 ? ui::wb::max_stroke_points : 16;
      for (std::size_t p = 0; p < points; ++p) {
        board.continue_shape(user, {x + static_cast<int>(p % 120), y + static_cast<int>(p / 20)});
      }
      board.end_shape(user, {0, 0});
    }
  }
}

void redraw(benchmark::State& state, const std::string& kind, bool full) {
  auto screens = std::make_shared<ui::whiteboard_screens_t>(two_1080p(), surfaces(kind), false);
  if (screens->screen_count() != 2) {
    state.SkipWithError("no drawing surface");
    return;
  }
  ui::wb::board_env_t env;
  env.make_screens = [screens] {
    // The board owns a proxy; the screens stay the benchmark's.
    struct proxy_t final : ui::wb::i_screen_set_t {
      explicit proxy_t(std::shared_ptr<ui::whiteboard_screens_t> s) : s(std::move(s)) {}
      void clear() override { s->clear(); }
      void show() override { s->show(); }
      void close() override {}
      void draw_line(base::point_t a, base::point_t b, std::uint32_t c, float w) override {
        s->draw_line(a, b, c, w);
      }
      void draw_rect(base::point_t a, base::point_t b, std::uint32_t c) override {
        s->draw_rect(a, b, c);
      }
      void fill_rect(base::point_t a, base::point_t b, std::uint32_t c) override {
        s->fill_rect(a, b, c);
      }
      void draw_circle(base::point_t a, std::uint32_t c, float r) override {
        s->draw_circle(a, c, r);
      }
      void fill_circle(base::point_t a, std::uint32_t c, float r) override {
        s->fill_circle(a, c, r);
      }
      void draw_arrow(base::point_t a, base::point_t b, std::uint32_t c) override {
        s->draw_arrow(a, b, c);
      }
      void fill_arrow(base::point_t a, base::point_t b, std::uint32_t c) override {
        s->fill_arrow(a, b, c);
      }
      std::shared_ptr<ui::whiteboard_screens_t> s;
    };
    return std::unique_ptr<ui::wb::i_screen_set_t>(new proxy_t(screens));
  };
  // The clock never moves and no timer runs: filling draws once, the
  // loop below draws the full board each time.
  ui::wb::board_t board(std::move(env));
  if (full) fill_to_caps(board);
  for (auto _ : state) {
    screens->clear();
    if (full) board.draw_all(*screens);
    screens->show();
  }
  std::size_t shapes = 0;
  for (std::uint32_t user = 0; user < ui::wb::board_t::max_users; ++user) {
    shapes += board.shape_count(user);
  }
  state.counters["shapes"] = static_cast<double>(shapes);
}

void BM_whiteboard_full_redraw_two_1080p_gl(benchmark::State& state) { redraw(state, "gl", true); }
void BM_whiteboard_empty_present_two_1080p_gl(benchmark::State& state) {
  redraw(state, "gl", false);
}
void BM_whiteboard_full_redraw_two_1080p_cpu(benchmark::State& state) {
  redraw(state, "cpu", true);
}
void BM_whiteboard_empty_present_two_1080p_cpu(benchmark::State& state) {
  redraw(state, "cpu", false);
}

}  // namespace

BENCHMARK(BM_whiteboard_full_redraw_two_1080p_gl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_whiteboard_empty_present_two_1080p_gl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_whiteboard_full_redraw_two_1080p_cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_whiteboard_empty_present_two_1080p_cpu)->Unit(benchmark::kMillisecond);
