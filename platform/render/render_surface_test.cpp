// The drawing layer's results, read back, on every backend: memory always,
// the EGL pbuffer when Mesa offers one, the GLX window under a private Xvfb.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "platform/render/render_surface.h"
#include "platform/x11/cursor_image.h"
#include "platform/x11/x_connection.h"
#include "platform/xvfb_test_util.h"

namespace platform {
namespace {

// Surfaces, viewport and readback share this size, so a readback of the whole view is 64 x 48 x 4
// = 12288 bytes without row padding, which `at` relies on. Width and height differ, so swapped
// axes would give wrong pixels.
constexpr std::int32_t view_w = 64;
constexpr std::int32_t view_h = 48;

enum class backend_t { memory, egl, glx };

// Mesa's GLX driver keeps allocations in its own globals; once unloaded at
// exit the leak checker no longer sees them held.
void keep_mesa_glx_loaded() {
  // The handles are dropped: RTLD_NODELETE keeps a library mapped even after its last dlclose. A
  // library that is not there yields null, which is ignored, so the test goes on without it.
  for (const char* lib : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  }
}

// gtest appends this text to each test's name, as in "shapes_cover_their_insides/egl", so the
// names have to be distinct and hold only letters, digits and underscores.
std::string backend_name(const testing::TestParamInfo<backend_t>& info) {
  switch (info.param) {
    case backend_t::memory:
      return "memory";
    case backend_t::egl:
      return "egl";
    case backend_t::glx:
      return "glx";
  }
  return "unknown";
}

// Gives each test its own surface, already set up and cleared to opaque black. A skip inside SetUp
// keeps the test body from running, so the bodies use `surface_` without a null check.
class render_surface_test : public testing::TestWithParam<backend_t> {
 protected:
  void SetUp() override {
    std::string problem;
    switch (GetParam()) {
      case backend_t::memory:
        surface_ = make_memory_render_surface(view_w, view_h);
        break;
      case backend_t::egl:
        surface_ = make_offscreen_gl_surface(view_w, view_h, &problem);
        break;
      case backend_t::glx:
        keep_mesa_glx_loaded();
        // The window surface connects to the server named by DISPLAY, so the server has to be up
        // before the surface is made.
        xvfb_ = std::make_unique<test::xvfb_server_t>("320x240x24");
        if (!xvfb_->running()) GTEST_SKIP() << xvfb_->problem();
        surface_ = make_x11_gl_window_surface(view_w, view_h, &problem);
        break;
    }
    // A backend this machine cannot offer comes back null with its reason in `problem`; the test
    // is then skipped, not failed.
    if (!surface_) GTEST_SKIP() << problem;
    // The tests do not repeat these calls: they count on the viewport set here still holding in
    // later `run` calls.
    run([](i_render_api_t& api) {
      api.init();
      api.set_viewport(view_w, view_h);
      api.clear(0, 0, 0, 1);
    });
  }

  // The work has finished when this returns, so callers may capture locals by reference and use
  // the results on the next line.
  void run(const std::function<void(i_render_api_t&)>& work) { surface_->run_in_context(work); }

  // Top-down B, G, R, A of the whole view.
  std::vector<std::uint8_t> read() {
    std::vector<std::uint8_t> out;
    run([&](i_render_api_t& api) { api.read_pixels(view_w, view_h, out); });
    return out;
  }
  // Pixel (x, y) with y counted from the top, as B, G, R.
  static std::array<int, 3> at(const std::vector<std::uint8_t>& px, int x, int y) {
    // Rows are packed at view_w pixels: (5, 20) is byte (20 * 64 + 5) * 4 = 5140. Alpha is left
    // out because a window's target may not keep one. This fits only readbacks that are view_w
    // wide.
    const std::size_t i = (static_cast<std::size_t>(y) * view_w + x) * 4;
    return {px[i], px[i + 1], px[i + 2]};
  }

  // Members are destroyed in reverse order, so the surface closes its window while the server
  // still runs. Keep the server declared first.
  std::unique_ptr<test::xvfb_server_t> xvfb_;
  std::unique_ptr<i_render_surface_t> surface_;
};

using bgr_t = std::array<int, 3>;

TEST_P(render_surface_test, fill_rect_covers_the_bottom_rows_in_view_coordinates) {
  run([](i_render_api_t& api) { api.fill_rect(0, 0, view_w, 8, 1, 0, 0, 1); });
  const auto px = read();
  for (int y = 0; y < view_h; ++y) {
    // View y 0..8 is the bottom of the picture, which is rows 40..47 counted from the top: row 39
    // must stay black and row 40 be red. Column 63 shows that the fill reaches the right edge.
    const bgr_t want = y >= view_h - 8 ? bgr_t{0, 0, 255} : bgr_t{0, 0, 0};
    EXPECT_EQ(at(px, 5, y), want) << "row " << y;
    EXPECT_EQ(at(px, view_w - 1, y), want) << "row " << y;
  }
}

// A 16 x 8 picture whose every pixel differs, row 0 at its top.
std::vector<std::uint8_t> pattern(int w, int h, int seed) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // The bytes wrap, but 13 and 29 are odd, so the products modulo 256 repeat only after 256
      // columns or rows. Blue therefore tells the column and green the row, also when they wrap:
      // with seed 0, x = 20 gives 260, stored as 4.
      p[0] = static_cast<std::uint8_t>(x * 13 + seed);
      p[1] = static_cast<std::uint8_t>(y * 29 + seed);
      p[2] = static_cast<std::uint8_t>(x * y + 7 + seed);
      p[3] = 255;
    }
  }
  return px;
}

TEST_P(render_surface_test,
       texture_drawn_one_to_one_shows_the_picture_upright_and_only_listed_rects_change) {
  const int tw = 16;
  const int th = 8;
  auto first = pattern(tw, th, 0);
  auto second = pattern(tw, th, 100);
  std::uint32_t texture = 0;
  // Texture first, then only one 4 x 2 rectangle of a second picture.
  run([&](i_render_api_t& api) {
    texture = api.create_texture(tw, th);
    api.update_texture(texture, tw, th, {{0, 0, tw, th}}, {first.data(), tw, th, tw * 4});
    // The image passed is the whole second picture, and the rectangle picks the same place in
    // both: texel (4, 2) comes from pixel (4, 2) of `second`, not from its top left corner.
    api.update_texture(texture, tw, th, {{4, 2, 8, 4}}, {second.data(), tw, th, tw * 4});
    // An empty list must change nothing, even though an image comes with it.
    api.update_texture(texture, tw, th, {}, {second.data(), tw, th, tw * 4});
    // Picture at view x 10..26, top row at view row 5 from the top.
    const float top = view_h - 5;
    // y0 is the upper edge (43) and goes with t = 0, so texture row 0 lands at the top. The quad
    // is exactly 16 x 8, one texel to a pixel.
    api.draw_texture(texture, 10, top, 10 + tw, top - th, 0, 0, 1, 1);
  });
  const auto px = read();
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      // The right and bottom edges of a rectangle are exclusive: columns 4..7 and rows 2..3
      // change, column 8 and row 4 do not.
      const bool changed = x >= 4 && x < 8 && y >= 2 && y < 4;
      const auto& src = changed ? second : first;
      const std::size_t i = (static_cast<std::size_t>(y) * tw + x) * 4;
      EXPECT_EQ(at(px, 10 + x, 5 + y), (bgr_t{src[i], src[i + 1], src[i + 2]})) << x << "," << y;
    }
  }
  // The pixels just left of and just above the picture stay black; a picture placed one pixel off
  // would colour one of them.
  EXPECT_EQ(at(px, 9, 5), (bgr_t{0, 0, 0}));
  EXPECT_EQ(at(px, 10, 4), (bgr_t{0, 0, 0}));
  // The name outlives the run that made it, but deleting it needs the context current again.
  run([&](i_render_api_t& api) { api.delete_texture(texture); });
}

TEST_P(render_surface_test, scissor_limits_and_blending_mixes_by_source_alpha) {
  std::vector<std::uint8_t> half(4 * 4 * 4);
  for (std::size_t i = 0; i < half.size(); i += 4) {
    half[i] = 255;  // blue at half alpha
    half[i + 3] = 128;
  }
  run([&](i_render_api_t& api) {
    api.fill_rect(0, 0, view_w, view_h, 1, 0, 0, 1);  // red everywhere
    const std::uint32_t texture = api.create_texture(4, 4);
    api.update_texture(texture, 4, 4, {{0, 0, 4, 4}}, {half.data(), 4, 4, 16});
    api.set_blending(true);
    // The scissor box counts from the bottom left in view pixels, like the drawing calls; here it
    // spans the full height, so only the columns matter.
    api.set_scissor(0, 0, 20, view_h);  // the left 20 columns only
    api.set_scissor_enabled(true);
    api.draw_texture(texture, 0, 0, view_w, view_h, 0, 0, 1, 1);
    api.set_scissor_enabled(false);
    api.set_blending(false);
    api.delete_texture(texture);
  });
  const auto px = read();
  const bgr_t mixed = at(px, 5, 20);
  // Source alpha is 128 / 255 = 0.502, so blue becomes 255 * 0.502 = 128 and the red beneath keeps
  // 255 * 0.498 = 127. The tolerance of 2 leaves room for rounding that differs between backends.
  EXPECT_NEAR(mixed[0], 128, 2);
  EXPECT_EQ(mixed[1], 0);
  EXPECT_NEAR(mixed[2], 127, 2);
  EXPECT_EQ(at(px, 40, 20), (bgr_t{0, 0, 255}));
}

// A translucent shape on a clear target, as the whiteboard draws: the
// colour comes out premultiplied and, where the target keeps an alpha, with
// the alpha it was drawn at (not its square).
TEST_P(render_surface_test, blending_on_a_clear_target_keeps_the_drawn_alpha) {
  constexpr float alpha = 119.0f / 255.0f;
  run([&](i_render_api_t& api) {
    api.clear(0, 0, 0, 0);
    api.set_blending(true);
    api.fill_rect(0, 0, view_w, view_h, 1, 0, 0, alpha);
    api.set_blending(false);
  });
  const auto px = read();
  const std::size_t i = (static_cast<std::size_t>(20) * view_w + 5) * 4;
  // Red is 255 * 0.467 + 0 = 119. Alpha must come out the same; multiplied by itself it would be
  // about 56, far outside the tolerance.
  EXPECT_NEAR(px[i + 2], 119, 2);
  EXPECT_EQ(px[i + 1], 0);
  EXPECT_EQ(px[i], 0);
  // A window's target without an alpha reads as opaque.
  if (px[i + 3] != 255) {
    EXPECT_NEAR(px[i + 3], 119, 2);
  }
}

TEST_P(render_surface_test, shapes_cover_their_insides) {
  run([](i_render_api_t& api) {
    api.fill_circle(16, 16, 10, 0, 1, 0, 1);
    api.draw_arrow(30, 30, 60, 30, 1, 1, 1, 1);
    api.draw_arrow(5, 40, 5, 40, 1, 0, 0, 1);  // ends coincide: nothing
    // A width of 3 around y = 44.5 covers 43..46, so the pixel at y = 44 is blue and the one at y
    // = 40 stays black.
    api.draw_line(0, 44.5f, 20, 44.5f, 0, 0, 1, 1, 3);
  });
  const auto px = read();
  // Turns a view y, counted from the bottom, into a readback row: y = 44 is row 47 - 44 = 3.
  auto gl_at = [&](int x, int y) { return at(px, x, view_h - 1 - y); };
  EXPECT_EQ(gl_at(16, 16), (bgr_t{0, 255, 0}));
  // (22, 16) lies 6 from the centre, inside the radius of 10; (16, 28) lies 12 away, outside.
  EXPECT_EQ(gl_at(22, 16), (bgr_t{0, 255, 0}));
  EXPECT_EQ(gl_at(16, 28), (bgr_t{0, 0, 0}));
  EXPECT_EQ(gl_at(2, 2), (bgr_t{0, 0, 0}));
  // Shaft around (35, 30), head just before the tip.
  EXPECT_EQ(gl_at(35, 30), (bgr_t{255, 255, 255}));
  EXPECT_EQ(gl_at(57, 30), (bgr_t{255, 255, 255}));
  EXPECT_EQ(gl_at(59, 40), (bgr_t{0, 0, 0}));
  EXPECT_EQ(gl_at(5, 40), (bgr_t{0, 0, 0}));
  EXPECT_EQ(gl_at(10, 44), (bgr_t{255, 0, 0}));
  EXPECT_EQ(gl_at(10, 40), (bgr_t{0, 0, 0}));
}

TEST_P(render_surface_test, gradient_runs_along_the_edge_between_its_colours) {
  const colour3_t dark{98 / 255.0f, 98 / 255.0f, 98 / 255.0f};
  const colour3_t mid{0.5f, 0.5f, 0.5f};
  // Both bottom corners are dark and both top corners mid, so the colour changes with y alone and
  // one column is enough to check.
  run([&](i_render_api_t& api) { api.fill_rect_gradient(dark, mid, dark, mid, 0, 0, view_w, 40); });
  const auto px = read();
  for (int y = 0; y < 40; y += 5) {
    // The colour is taken at the pixel's centre, hence the 0.5: y = 0 gives 98.4 and y = 35 gives
    // 124.2.
    const double want = 98 + (127.5 - 98) * (y + 0.5) / 40;
    EXPECT_NEAR(at(px, 30, view_h - 1 - y)[1], want, 2) << y;
  }
}

// The memory backend paints its calls only when read and skips what a later
// opaque rectangle covers; read after every call, it paints each in turn.
// Random frames (background, a picture over it, a translucent or scissored
// shape, the picture's texture changed in between) come out alike both ways.
TEST(memory_render_surface, frames_read_at_the_end_match_frames_read_after_every_call) {
  // The fixed seed repeats the same rounds on each run, so a failing round number can be found
  // again.
  std::mt19937 random(120);
  auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 200; ++round) {
    auto lazy = make_memory_render_surface(view_w, view_h);
    auto eager = make_memory_render_surface(view_w, view_h);
    // The calls are stored and replayed on both surfaces after the loop below has ended, so they
    // capture by value; a reference to a frame's local would dangle by then.
    std::vector<std::function<void(i_render_api_t&)>> calls;
    // The name is written out because one list of calls serves two surfaces. It holds only while
    // the single create_texture call comes first.
    const std::uint32_t picture = 1;  // the first name each surface hands out
    const int tw = any(1, view_w);
    const int th = any(1, view_h);
    calls.push_back([=](i_render_api_t& api) {
      api.set_viewport(view_w, view_h);
      api.create_texture(tw, th);
    });
    for (int frame = 0; frame < 3; ++frame) {
      auto first = pattern(tw, th, any(0, 255));
      for (std::size_t i = 3; i < first.size(); i += 4)
        first[i] = static_cast<std::uint8_t>(any(0, 255));
      const auto second = pattern(tw, th, any(0, 255));
      // The picture may stick out of the view by up to 8 pixels on each side, but is at least 1 x
      // 1 since x1 > x0 and y1 > y0.
      const int x0 = any(-8, view_w - 1), y0 = any(-8, view_h - 1);
      const int x1 = any(x0 + 1, view_w + 8), y1 = any(y0 + 1, view_h + 8);
      const float grey = static_cast<float>(any(0, 255)) / 255.0f;
      const bool blend = any(0, 3) == 0;
      const bool scissor = any(0, 3) == 0;
      const bool clear = any(0, 2) != 0;
      const bool changes = any(0, 1) == 0;
      if (clear) calls.push_back([=](i_render_api_t& api) { api.clear(grey, 0, 1 - grey, 1); });
      calls.push_back([=](i_render_api_t& api) {
        api.update_texture(picture, tw, th, {{0, 0, tw, th}}, {first.data(), tw, th, tw * 4});
      });
      calls.push_back([=](i_render_api_t& api) {
        api.fill_rect_gradient({grey, grey, grey}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, 0, 0, view_w,
                               view_h);
      });
      calls.push_back([=](i_render_api_t& api) {
        api.fill_rect(static_cast<float>(x0) - 1, 3, static_cast<float>(x0), 20, 0.2f, 0.2f, 0.2f,
                      1);
      });
      calls.push_back([=](i_render_api_t& api) {
        api.set_blending(blend);
        if (scissor) {
          api.set_scissor(x0, y0, 20, 20);
          api.set_scissor_enabled(true);
        }
        api.draw_texture(picture, static_cast<float>(x0), static_cast<float>(y1),
                         static_cast<float>(x1), static_cast<float>(y0), 0, 0, 1, 1);
        // Scissor and blending carry over to later calls, so both are switched off again before
        // the next shape.
        api.set_scissor_enabled(false);
        api.set_blending(false);
      });
      // The texture changes after a call that samples it.
      if (changes) {
        calls.push_back([=](i_render_api_t& api) {
          // Replaces the left tw / 2 + 1 columns, which never exceeds the width: tw = 1 gives 1,
          // tw = 64 gives 33. The quad drawn before must still show the old texels, so a painter
          // that waits must not sample the changed texture for it.
          api.update_texture(picture, tw, th, {{0, 0, tw / 2 + 1, th}},
                             {second.data(), tw, th, tw * 4});
        });
      }
      calls.push_back([=](i_render_api_t& api) {
        api.set_blending(true);
        // The centre is the picture's top right corner, which can lie outside the view, so the
        // circle is often cut off by the edge.
        api.fill_circle(static_cast<float>(x1), static_cast<float>(y1), 9, 1, 1, 0, 0.5f);
        api.set_blending(false);
      });
      calls.push_back([=](i_render_api_t& api) {
        api.fill_rect(static_cast<float>(x1), 0, static_cast<float>(x1) + 3, 10, 0, 1, 1, 1);
      });
    }
    std::vector<std::uint8_t> scratch;
    for (const auto& call : calls) {
      lazy->run_in_context(call);
      eager->run_in_context([&](i_render_api_t& api) {
        call(api);
        // The pixels in `scratch` are not compared; the read itself makes this surface paint after
        // each call.
        api.read_pixels(view_w, view_h, scratch);
      });
    }
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> want;
    lazy->run_in_context([&](i_render_api_t& api) { api.read_pixels(view_w, view_h, got); });
    eager->run_in_context([&](i_render_api_t& api) { api.read_pixels(view_w, view_h, want); });
    ASSERT_EQ(got, want) << "round " << round;
  }
}

// A picture drawn at twice its size takes each pixel's nearest texel.
TEST(memory_render_surface, a_picture_drawn_larger_takes_the_nearest_texel) {
  const int tw = 16;
  const int th = 8;
  const auto picture = pattern(tw, th, 5);
  auto surface = make_memory_render_surface(view_w, view_h);
  std::vector<std::uint8_t> px;
  surface->run_in_context([&](i_render_api_t& api) {
    api.set_viewport(view_w, view_h);
    const std::uint32_t texture = api.create_texture(tw, th);
    api.update_texture(texture, tw, th, {{0, 0, tw, th}}, {picture.data(), tw, th, tw * 4});
    api.draw_texture(texture, 0, view_h, 2 * tw, view_h - 2 * th, 0, 0, 1, 1);
    api.read_pixels(view_w, view_h, px);
  });
  for (int y = 0; y < 2 * th; ++y) {
    for (int x = 0; x < 2 * tw; ++x) {
      // Each texel covers 2 x 2 pixels: pixel 5 has its centre at 5.5 / 2 = 2.75, which is texel
      // 2, the same as 5 / 2 in integers. Blending neighbouring texels would break the exact
      // match.
      const std::size_t i = (static_cast<std::size_t>(y / 2) * tw + x / 2) * 4;
      const std::size_t o = (static_cast<std::size_t>(y) * view_w + x) * 4;
      ASSERT_EQ(0, std::memcmp(&px[o], &picture[i], 4)) << x << "," << y;
    }
  }
}

// A view's new size keeps what its renderer uploaded: the renderer may
// draw with a texture it made before it heard of the change.
TEST(memory_render_surface, a_resized_surface_draws_the_textures_made_before) {
  const int tw = 16;
  const int th = 8;
  const auto picture = pattern(tw, th, 9);
  auto surface = make_memory_render_surface(view_w, view_h);
  std::uint32_t texture = 0;
  surface->run_in_context([&](i_render_api_t& api) {
    texture = api.create_texture(tw, th);
    api.update_texture(texture, tw, th, {{0, 0, tw, th}}, {picture.data(), tw, th, tw * 4});
  });
  // One side grows and the other shrinks, to 74 x 42, so both directions are covered.
  const int w = view_w + 10;
  const int h = view_h - 6;
  surface->resize(w, h);
  EXPECT_EQ(surface->bounds(), (rect_t{0, 0, w, h}));
  std::vector<std::uint8_t> px;
  surface->run_in_context([&](i_render_api_t& api) {
    // The viewport still has the old size, and view y counts from the bottom, so it is set anew
    // before h can stand for the top edge.
    api.set_viewport(w, h);
    api.clear(0, 0, 0, 1);
    api.draw_texture(texture, 0, h, tw, h - th, 0, 0, 1, 1);
    api.read_pixels(w, h, px);
  });
  ASSERT_EQ(px.size(), static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < th; ++y) {
    for (int x = 0; x < tw; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * tw + x) * 4;
      const std::size_t o = (static_cast<std::size_t>(y) * w + x) * 4;
      ASSERT_EQ(0, std::memcmp(&px[o], &picture[i], 4)) << x << "," << y;
    }
  }
}

// A new backend needs its value here as well as a case in SetUp and in `backend_name`.
INSTANTIATE_TEST_SUITE_P(backends, render_surface_test,
                         testing::Values(backend_t::memory, backend_t::egl, backend_t::glx),
                         backend_name);

TEST(glx_window_cursor, the_pointer_over_the_window_shows_the_picture_at_its_hot_spot) {
  keep_mesa_glx_loaded();
  test::xvfb_server_t xvfb("320x240x24");
  if (!xvfb.running()) GTEST_SKIP() << xvfb.problem();
  std::string problem;
  std::unique_ptr<i_render_surface_t> surface =
      make_x11_gl_window_surface(view_w, view_h, &problem);
  if (!surface) GTEST_SKIP() << problem;

  // 12 x 10: the left half opaque red, the right half clear.
  constexpr std::int32_t w = 12, h = 10;
  std::vector<std::uint8_t> pixels(w * h * 4, 0);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w / 2; ++x) {
      std::uint8_t* p = &pixels[(y * w + x) * 4];
      p[2] = 255;
      p[3] = 255;
    }
  }
  surface->set_cursor({{pixels.data(), w, h, w * 4}, 3, 4});
  // A picture too large for a pointer keeps the last one.
  std::vector<std::uint8_t> huge(300 * 300 * 4, 255);
  surface->set_cursor({{huge.data(), 300, 300, 300 * 4}, 0, 0});

  x11::display_ptr_t display = x11::open_display();
  ASSERT_TRUE(display);
  // A window's cursor shows only while the pointer is inside it, so the pointer goes to (20, 20)
  // on the root, a point the window has to cover.
  XWarpPointer(display.get(), None, DefaultRootWindow(display.get()), 0, 0, 0, 0, 20, 20);
  XSync(display.get(), False);
  std::optional<cursor_image_t> shown;
  // The window and its cursor come from another connection, so they may show up late. This polls
  // for up to 100 * 20 ms = 2 s, and the width of 12 tells the wanted picture from an earlier one.
  for (int i = 0; i < 100; ++i) {
    shown = x11::read_cursor(display.get());
    if (shown && shown->width == w) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width, w);
  ASSERT_EQ(shown->height, h);
  EXPECT_EQ(shown->hot_x, 3);
  EXPECT_EQ(shown->hot_y, 4);
  ASSERT_EQ(shown->pixels.size(), pixels.size());
  // Columns 0, 5, 6 and 11 are the outer and inner edges of both halves, so a picture shifted by
  // one column is noticed.
  for (const std::int32_t x : {0, w / 2 - 1, w / 2, w - 1}) {
    const std::uint8_t* p = &shown->pixels[(5 * w + x) * 4];
    if (x < w / 2) {
      EXPECT_EQ(p[2], 255) << x;
      EXPECT_EQ(p[3], 255) << x;
    } else {
      EXPECT_EQ(p[3], 0) << x;
    }
  }
}

TEST(render_shapes, circle_and_arrow_points) {
  const auto circle = shapes::circle_points(50, 50, 10);
  ASSERT_EQ(circle.size(), 50u);
  EXPECT_FLOAT_EQ(circle[0].x, 60);
  EXPECT_FLOAT_EQ(circle[0].y, 50);
  // With radius 0 all the points fall on the centre.
  for (const auto& p : shapes::circle_points(3, 4, 0)) {
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
  }
  const auto arrow = shapes::arrow(0, 0, 100, 0);
  // The half width grows with the logarithm of the length: 4 * ln 100 = 18.4 for the shaft and
  // twice that, 36.8, at the head's base. The shaft ends at the middle, x = 50, and the head's
  // second point is the tip.
  const float half = 4 * std::log(100.0f);
  ASSERT_EQ(arrow.shaft.size(), 4u);
  EXPECT_FLOAT_EQ(arrow.shaft[0].x, 0);
  EXPECT_NEAR(arrow.shaft[0].y, -half, 1e-4);
  EXPECT_FLOAT_EQ(arrow.shaft[1].x, 50);
  EXPECT_NEAR(arrow.shaft[2].y, half, 1e-4);
  ASSERT_EQ(arrow.head.size(), 3u);
  EXPECT_NEAR(arrow.head[0].y, 2 * half, 1e-4);
  EXPECT_FLOAT_EQ(arrow.head[1].x, 100);
  EXPECT_FLOAT_EQ(arrow.head[1].y, 0);
  EXPECT_TRUE(shapes::arrow(7, 7, 7, 7).shaft.empty());
}

}  // namespace
}  // namespace platform
