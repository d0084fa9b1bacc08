/*
 * Drives the renderer, its render targets and the factory against surfaces that count presents,
 * uploaded pixels and cursor changes. Layout tests compare destinations and mapped points with
 * values worked out by hand; drawing tests run on a memory surface and on an EGL one and read the
 * pixels back. Frames take one path throughout: write into the write image, mark what changed,
 * commit, then upload or draw. Time comes from a manual clock and the main thread is played by a
 * queue on a separate thread, so the timing and threading cases need no sleeps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error/exception.h"
#include "base/logging/log_test_util.h"
#include "imaging/render/gl_screen_renderer.h"
#include "imaging/render/render_test_util.h"
#include "imaging/render/screen_renderer_factory.h"
#include "platform/clock_source.h"

namespace imaging {
namespace {

using test::counting_surface_t;

// The surface is declared before the renderer because the renderer is built on its address and
// must be destroyed first. The renderer draws through the counting wrapper, so the tests see its
// calls whichever surface is inside; without an inner surface a memory surface of w x h is used.
struct renderer_fixture_t {
  renderer_fixture_t(std::int32_t w, std::int32_t h, view_scale_mode_t mode,
                     std::unique_ptr<platform::i_render_surface_t> inner = nullptr)
      : surface(inner ? std::move(inner) : platform::make_memory_render_surface(w, h)),
        renderer(new gl_screen_renderer_t(&surface, mode)) {}
  counting_surface_t surface;
  base::auto_acquire_t<gl_screen_renderer_t> renderer;
};

// An empty result means that f returned normally, so comparing with a message also proves the
// throw. Exceptions of other types are not caught and fail the test.
std::string exception_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const base::exception_t& e) {
    return e.what();
  }
  return "";
}

// ---- layout and point mapping

struct layout_case_t {
  view_scale_mode_t mode;
  std::int32_t w, h;
  base::rect_t destination;
  bool scaled;
};

// Centring gives the offsets: 800 x 600 shown unscaled leaves (1280 - 800) / 2 = 240 and (720 -
// 600) / 2 = 60, and fitted to 960 x 720 it leaves 160 at each side. An unscaled picture larger
// than the area gets the whole area as its destination. Mode 7 is none of the five: the picture
// stays unscaled at the origin.
TEST(screen_renderer_layout, modes_in_a_1280x720_area) {
  const layout_case_t cases[] = {
      {scale_shrink, 1920, 1080, {0, 0, 1280, 720}, true},
      {scale_fit, 1920, 1080, {0, 0, 1280, 720}, true},
      {scale_stretch, 1920, 1080, {0, 0, 1280, 720}, true},
      {scale_stretch, 800, 600, {0, 0, 1280, 720}, true},
      // Width first to 1280 x 960, then down by 720 / 960.
      {scale_fit, 800, 600, {160, 0, 1120, 720}, true},
      {scale_shrink, 800, 600, {240, 60, 1040, 660}, false},
      {scale_unscaled, 800, 600, {240, 60, 1040, 660}, false},
      {scale_unscaled, 1920, 1080, {0, 0, 1280, 720}, false},
      {7, 800, 600, {0, 0, 800, 600}, false},
  };
  for (const auto& c : cases) {
    renderer_fixture_t f(1280, 720, c.mode);
    f.renderer->set_viewport_count(1);
    f.renderer->set_viewport_size(0, {c.w, c.h});
    // Starts as the opposite of the expected value, so a call that leaves the flag untouched fails
    // the case.
    bool scaled = !c.scaled;
    EXPECT_EQ(f.renderer->destination_rect(&scaled), c.destination)
        << "mode " << c.mode << " " << c.w << "x" << c.h;
    EXPECT_EQ(scaled, c.scaled) << "mode " << c.mode << " " << c.w << "x" << c.h;
  }
}

TEST(screen_renderer_layout, keep_mode_leaves_the_last_destination) {
  renderer_fixture_t f(1280, 720, scale_shrink);
  f.renderer->set_viewport_count(1);
  f.renderer->set_viewport_size(0, {800, 600});
  // From here the 800 x 600 placement has to survive. Under the shrink mode the next size, 1920 x
  // 1080, would have filled the area from 0, 0 to 1280, 720.
  f.renderer->set_scale_mode(scale_keep);
  f.renderer->set_viewport_size(0, {1920, 1080});
  EXPECT_EQ(f.renderer->destination_rect(), (base::rect_t{240, 60, 1040, 660}));
}

TEST(screen_renderer_layout, unscaled_scrolls_by_fraction_and_maps_through_the_offset) {
  renderer_fixture_t f(1280, 720, scale_unscaled);
  f.renderer->set_viewport_count(1);
  f.renderer->set_viewport_size(0, {1920, 1080});
  // The scrollable range is 1920 - 1280 = 640 by 1080 - 720 = 360 pixels, so half of the one and
  // all of the other give the offset 320, 360.
  EXPECT_TRUE(f.renderer->set_scroll_position(0.5f, 1.0f));
  bool sx = false, sy = false;
  EXPECT_EQ(f.renderer->scroll_state(&sx, &sy), (base::point_t{320, 360}));
  EXPECT_TRUE(sx);
  EXPECT_TRUE(sy);
  // The same fractions give the same offset, and the result reports movement, not success.
  EXPECT_FALSE(f.renderer->set_scroll_position(0.5f, 1.0f));
  // Mapping adds the offset: 1279 + 320 = 1599. Inside is judged on the picture, not on the area,
  // so x = -5 still hits pixel 315 and counts, while 2000 + 320 = 2320 lies past the last column
  // and is clamped to 1919.
  struct {
    base::point_t in, out;
    bool inside;
  } points[] = {{{0, 0}, {320, 360}, true},
                {{1279, 719}, {1599, 1079}, true},
                {{-5, 0}, {315, 360}, true},
                {{2000, 800}, {1919, 1079}, false}};
  for (const auto& p : points) {
    base::point_t q = p.in;
    EXPECT_EQ(f.renderer->map_view_point(q), p.inside) << p.in.x << "," << p.in.y;
    EXPECT_EQ(q, p.out) << p.in.x << "," << p.in.y;
  }
  // Fractions out of range stay at the edges.
  f.renderer->set_scroll_position(-3, 7);
  // Both flags are optional; null asks for the offset alone.
  EXPECT_EQ(f.renderer->scroll_state(nullptr, nullptr), (base::point_t{0, 360}));
}

TEST(screen_renderer_layout, mapping_clamps_at_the_picture_edges) {
  renderer_fixture_t f(1280, 720, scale_unscaled);
  f.renderer->set_viewport_count(1);
  f.renderer->set_viewport_size(0, {800, 600});
  // The picture covers columns 240 to 1039 and rows 60 to 659. The right and bottom edges are
  // exclusive: 1039 - 240 = 799 is the last pixel, while 1040 gives the same clamped pixel but
  // counts as outside.
  struct {
    base::point_t in, out;
    bool inside;
  } points[] = {{{240, 60}, {0, 0}, true},
                {{100, 30}, {0, 0}, false},
                {{1039, 659}, {799, 599}, true},
                {{1040, 660}, {799, 599}, false}};
  for (const auto& p : points) {
    base::point_t q = p.in;
    EXPECT_EQ(f.renderer->map_view_point(q), p.inside) << p.in.x << "," << p.in.y;
    EXPECT_EQ(q, p.out);
  }
  // Scaled: the corners of the destination are the picture's corners.
  f.renderer->set_scale_mode(scale_fit);
  // Fitted, the picture covers columns 160 to 1119 and rows 0 to 719, so this is its last pixel in
  // both directions and has to reach the last remote pixel, neither one short nor one past it.
  base::point_t corner{1119, 719};
  EXPECT_TRUE(f.renderer->map_view_point(corner));
  EXPECT_EQ(corner, (base::point_t{799, 599}));
}

// Goes through the states without a usable picture: no viewports yet, an area of one pixel, no
// current viewport, and a viewport that was never given a size.
TEST(screen_renderer_layout, no_viewport_and_tiny_destinations_are_guarded) {
  renderer_fixture_t f(1, 1, scale_stretch);
  base::point_t p{5, 5};
  // Before the count is set, nothing is laid out or mapped.
  f.renderer->layout();
  EXPECT_FALSE(f.renderer->map_view_point(p));
  EXPECT_EQ(p, (base::point_t{0, 0}));
  f.renderer->set_viewport_count(2);
  // Viewport 0 is current from the start, so its size is laid out without a select call.
  f.renderer->set_viewport_size(0, {640, 480});
  // A one-pixel area: every point is the first pixel.
  p = {0, 0};
  EXPECT_TRUE(f.renderer->map_view_point(p));
  EXPECT_EQ(p, (base::point_t{0, 0}));
  // -1 is a valid choice meaning no current viewport; it empties the destination, and mapping then
  // reports false.
  f.renderer->select_viewport(-1);
  EXPECT_EQ(f.renderer->destination_rect(), base::rect_t{});
  p = {3, 3};
  EXPECT_FALSE(f.renderer->map_view_point(p));
  // A viewport of size 0 is laid out as nothing.
  f.renderer->select_viewport(1);
  EXPECT_EQ(f.renderer->destination_rect(), base::rect_t{});
}

// With a count of 1, index 1 is the first bad one. The setters, the getter and the switch each
// word their error differently, and the texts are compared exactly, so rewording one breaks this
// test.
TEST(screen_renderer_layout, index_errors_and_a_second_count) {
  renderer_fixture_t f(64, 48, scale_shrink);
  f.renderer->set_viewport_count(1);
  EXPECT_EQ(exception_text([&] {
              f.renderer->set_viewport_size(1, {8, 8});
            }),
            "set: Viewport index out of bounds.");
  EXPECT_EQ(exception_text([&] { f.renderer->viewport_size(1); }),
            "get: Viewport index out of bounds.");
  EXPECT_EQ(exception_text([&] { f.renderer->set_viewport_scale(3, 1, 1); }),
            "Viewport index out of bounds.");
  EXPECT_EQ(exception_text([&] { f.renderer->select_viewport(1); }),
            "Could not switch to view port. Index out of bounds.");
  // This text carries the rejected index and then the count.
  EXPECT_EQ(exception_text([&] { f.renderer->commit_frame(4); }), "Bad view port index (4, 1).");
  // Index 0 is in range here, but no size was set, so there is no image to lock; that is a
  // separate error from a bad index.
  EXPECT_EQ(exception_text([&] { f.renderer->lock_viewport_image(1, 0); }),
            "View port not initialized in lock.");
  EXPECT_NO_THROW(f.renderer->select_viewport(-1));
  // A peer's second monitor count is refused, never fatal.
  EXPECT_FALSE(f.renderer->set_viewport_count(5));
  EXPECT_EQ(f.renderer->viewport_count(), 1u);
}

// ---- changed-rectangle lists and render targets

TEST(dirty_region_list, merges_runs_and_clips_to_the_picture) {
  dirty_region_list_t list;
  // Three touching blocks of one row grow into a single rectangle 48 wide.
  for (int x : {0, 16, 32}) list.add({x, 0, x + 16, 16}, 1920, 1080);
  EXPECT_EQ(list.copy(), (std::vector<base::rect_t>{{0, 0, 48, 16}}));
  // This block touches the run from below but is only 16 wide against 48; one rectangle around
  // both would cover unchanged pixels, so it stays separate.
  list.add({0, 16, 16, 32}, 1920, 1080);
  EXPECT_EQ(list.copy(), (std::vector<base::rect_t>{{0, 0, 48, 16}, {0, 16, 16, 32}}));
  // Counts the calls to add, 3 + 1, not the two rectangles left after merging.
  EXPECT_EQ(list.additions(), 4);

  list.clear();
  // The picture is 1910 x 1080, so this block is cut from 1920 to 1910 and from 1088 to 1080. The
  // next three lie wholly beyond the right, bottom and top left edges and leave no entry.
  list.add({1904, 1072, 1920, 1088}, 1910, 1080);
  list.add({1920, 0, 1936, 16}, 1910, 1080);
  list.add({0, 1088, 16, 1104}, 1910, 1080);
  list.add({-16, -16, 0, 0}, 1910, 1080);
  EXPECT_EQ(list.copy(), (std::vector<base::rect_t>{{1904, 1072, 1910, 1080}}));
}

TEST(dirty_region_list, only_the_16_most_recent_rectangles_are_extended) {
  dirty_region_list_t list;
  list.add({0, 0, 16, 16}, 4096, 4096);
  // Blocks stacked in a column are not joined even though their widths match; only neighbours in a
  // row are. That keeps 17 entries in the list and pushes the first one out of the search range.
  for (int i = 1; i <= 16; ++i) list.add({0, 16 * i, 16, 16 * i + 16}, 4096, 4096);
  list.add({16, 0, 32, 16}, 4096, 4096);  // joins the 17th most recent: appended
  const auto rects = list.copy();
  // 1 first block + 16 below it + 1 appended = 18.
  ASSERT_EQ(rects.size(), 18u);
  EXPECT_EQ(rects.front(), (base::rect_t{0, 0, 16, 16}));
  EXPECT_EQ(rects.back(), (base::rect_t{16, 0, 32, 16}));
  // The block at y = 256 is entry 16 of 0 to 17, within the 16 most recent, so it is widened in
  // place and the order of the list stays.
  list.add({16, 256, 32, 272}, 4096, 4096);  // joins the 2nd most recent
  EXPECT_EQ(list.copy()[16], (base::rect_t{0, 256, 32, 272}));
}

// Writes v to all four bytes of each pixel. Right and bottom are exclusive, and the rectangle must
// lie inside the image since nothing here clips it. The image is a handle on shared pixels, so a
// fill through a locked image changes the target itself.
void fill(const image_t& image, const base::rect_t& r, std::uint8_t v) {
  for (int y = r.top; y < r.bottom; ++y) {
    std::memset(image.pixel(r.left, y), v, static_cast<std::size_t>(r.width()) * 4);
  }
}

TEST(render_target, commit_copies_into_the_other_image_and_uploads_lose_no_frame) {
  auto surface = platform::make_memory_render_surface(64, 64);
  render_target_ref_t target(new render_target_t(surface.get(), 0, 64, 64, format_bgrx));
  // The argument names a role, not a slot: 1 is the image being written, 0 the one shown. A commit
  // swaps the roles, so a handle taken before it refers to the shown image afterwards.
  image_t write = target->lock_image(1);
  fill(write, {0, 0, 64, 64}, 0);
  // Both images start from equal pixels, so that the block written next is the only difference
  // between them.
  fill(target->lock_image(0), {0, 0, 64, 64}, 0);
  fill(write, {16, 0, 32, 16}, 200);
  target->add_dirty_rect({16, 0, 32, 16});
  target->commit();
  EXPECT_EQ(target->write_index(), 1);
  const image_t other = target->lock_image(0);
  // The image just written became the shown one without a copy of the whole picture.
  EXPECT_EQ(other.bits(), write.bits());
  // The new write image received the changed block too, so the next frame can be written as
  // changes on top of the last one.
  EXPECT_EQ(*target->lock_image(1).pixel(20, 5), 200);
  EXPECT_EQ(*other.pixel(20, 5), 200);
  // A second frame committed before any upload: both frames travel.
  fill(target->lock_image(1), {0, 32, 16, 48}, 100);
  target->add_dirty_rect({0, 32, 16, 48});
  target->commit();
  // A commit adds its rectangles to those still waiting. Replacing them would leave the first
  // block stale in the texture.
  EXPECT_EQ(target->pending_upload(),
            (std::vector<base::rect_t>{{16, 0, 32, 16}, {0, 32, 16, 48}}));
  std::uint64_t bytes = 0;
  surface->run_in_context([&](platform::i_render_api_t& g) { bytes = target->upload(g, false); });
  // Two blocks of 16 x 16 pixels at 4 bytes make 2048 bytes. The upload empties the list, so the
  // second one sends nothing.
  EXPECT_EQ(bytes, 2u * 16 * 16 * 4);
  surface->run_in_context([&](platform::i_render_api_t& g) { bytes = target->upload(g, false); });
  EXPECT_EQ(bytes, 0u);
}

TEST(render_target, a_copy_taken_while_frames_commit_is_one_whole_frame) {
  auto surface = platform::make_memory_render_surface(64, 64);
  render_target_ref_t target(new render_target_t(surface.get(), 0, 64, 64, format_bgrx));
  fill(target->lock_image(0), {0, 0, 64, 64}, 0);
  constexpr int frames = 300;
  std::thread writer([&] {
    for (int k = 1; k <= frames; ++k) {
      // Each frame is one value throughout, so a copy that mixes two frames shows differing bytes.
      // The value wraps at 256: frame 300 is written as 44.
      fill(target->lock_image(1), {0, 0, 64, 64}, static_cast<std::uint8_t>(k));
      target->add_dirty_rect({0, 0, 64, 64});
      target->commit();
    }
  });
  int torn = 0;
  for (int i = 0; i < frames; ++i) {
    const image_t copy = target->copy_image(0);
    ASSERT_TRUE(copy.has_pixels());
    const std::uint8_t first = *copy.pixel(0, 0);
    // A grid of samples is enough to notice a mix of frames and keeps the loop fast enough to
    // overlap many commits.
    for (int y = 0; y < 64; y += 7)
      for (int x = 0; x < 64; x += 5) torn += *copy.pixel(x, y) != first ? 1 : 0;
  }
  writer.join();
  EXPECT_EQ(torn, 0);
  // The copy keeps its pixels when the target moves on.
  const image_t kept = target->copy_image(0);
  fill(target->lock_image(1), {0, 0, 64, 64}, 7);
  target->add_dirty_rect({0, 0, 64, 64});
  target->commit();
  EXPECT_EQ(*kept.pixel(3, 3), static_cast<std::uint8_t>(frames));
}

// ---- drawing, on memory and on Mesa

std::unique_ptr<platform::i_render_surface_t> make_surface(const std::string& backend, int w, int h,
                                                           std::string* problem) {
  // An EGL surface may not be available on the machine; the reason then goes to problem, and the
  // tests skip with that text.
  if (backend == "egl") return platform::make_offscreen_gl_surface(w, h, problem);
  return platform::make_memory_render_surface(w, h);
}

class renderer_drawing_test : public testing::TestWithParam<std::string> {
 protected:
  static constexpr int w = 64;
  static constexpr int h = 48;
  void SetUp() override {
    std::string problem;
    auto inner = make_surface(GetParam(), w, h, &problem);
    // This check has to come before the fixture is made: a null inner surface would make the
    // fixture fall back to a memory surface, and the EGL run would pass without touching GL.
    if (!inner) GTEST_SKIP() << problem;
    f_ = std::make_unique<renderer_fixture_t>(w, h, scale_shrink, std::move(inner));
    r().set_viewport_count(1);
    // The viewport is as large as the surface, so the shrink mode shows it unscaled at the origin
    // and picture pixels compare one to one with surface pixels.
    ASSERT_TRUE(r().set_viewport_size(0, {w, h}));
  }
  gl_screen_renderer_t& r() { return *f_->renderer; }
  // A picture whose pixels all differ, written as one frame.
  void write_frame(int seed) {
    image_t image = r().lock_viewport_image(1, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = image.pixel(x, y);
        // Values may pass 255 and wrap: with seed 50 the last row gives 47 * 5 + 50 = 285, stored
        // as 29.
        p[0] = static_cast<std::uint8_t>(x * 3 + seed);
        p[1] = static_cast<std::uint8_t>(y * 5 + seed);
        p[2] = static_cast<std::uint8_t>(x + y + seed);
        p[3] = 255;
      }
    }
    // Blocks are 16 x 16, so 4 across and 3 down cover the whole 64 x 48 picture. The caller still
    // has to commit the frame.
    for (std::uint32_t by = 0; by < 3; ++by) {
      for (std::uint32_t bx = 0; bx < 4; ++bx) r().mark_block_dirty(0, bx, by);
    }
  }
  void expect_shows(const image_t& image) {
    const auto px = f_->surface.read();
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* want = image.pixel(x, y);
        const std::uint8_t* got = &px[(static_cast<std::size_t>(y) * w + x) * 4];
        // Three colour bytes are compared and the fourth is ignored. Every wrong pixel is counted,
        // but only the first five are reported, which keeps a fully wrong picture from flooding
        // the output.
        if (std::memcmp(want, got, 3) != 0 && wrong++ < 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(got[0]) << " " << int(got[1])
                        << " " << int(got[2]) << " want " << int(want[0]) << " " << int(want[1])
                        << " " << int(want[2]);
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  std::unique_ptr<renderer_fixture_t> f_;
};

TEST_P(renderer_drawing_test, presents_the_committed_frame_and_uploads_only_changed_blocks) {
  write_frame(0);
  r().commit_frame(0);
  r().draw_viewport(0);
  EXPECT_EQ(f_->surface.counts.presents.load(), 1);
  expect_shows(r().lock_viewport_image(0, 0));
  // The first pass sends the whole picture.
  EXPECT_EQ(f_->surface.counts.uploaded_pixels, std::uint64_t{w} * h);

  // One block changes: that block alone travels.
  f_->surface.counts.reset();
  // After the commit the write image holds the last frame as well, so changing one block is enough
  // to make a whole new frame.
  image_t image = r().lock_viewport_image(1, 0);
  for (int y = 16; y < 32; ++y) {
    for (int x = 32; x < 48; ++x) std::memset(image.pixel(x, y), 0x40, 4);
  }
  r().mark_block_dirty(0, 2, 1);
  r().commit_frame(0);
  r().draw_viewport(0);
  // Block 2, 1 begins at 2 * 16 = 32 and 1 * 16 = 16.
  EXPECT_EQ(f_->surface.counts.rects, (std::vector<platform::rect_t>{{32, 16, 48, 32}}));
  expect_shows(r().lock_viewport_image(0, 0));

  // Nothing changed: nothing travels, the picture stays.
  f_->surface.counts.reset();
  r().commit_frame(0);
  r().draw_viewport(0);
  EXPECT_EQ(f_->surface.counts.uploaded_pixels, 0u);
  expect_shows(r().lock_viewport_image(0, 0));
}

TEST_P(renderer_drawing_test, suppressed_drawing_uploads_without_presenting) {
  write_frame(9);
  r().commit_frame(0);
  r().set_drawing_suppressed(true);
  r().draw_viewport(0);
  EXPECT_EQ(f_->surface.counts.presents.load(), 0);
  // Suppression holds back the present only; the texture keeps up with the frames, so the redraw
  // below can show this one without another commit.
  EXPECT_EQ(f_->surface.counts.uploaded_pixels, std::uint64_t{w} * h);
  r().set_drawing_suppressed(false);
  r().redraw();
  EXPECT_EQ(f_->surface.counts.presents.load(), 1);
  expect_shows(r().lock_viewport_image(0, 0));
}

TEST_P(renderer_drawing_test, live_cursor_is_drawn_over_the_picture_at_the_pointer) {
  write_frame(50);
  r().commit_frame(0);
  image_t cursor(4, 3, format_bgrx);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::uint8_t* p = cursor.pixel(x, y);
      // Bytes are blue, green, red, alpha: the top row is yellow and the rows below it are red, so
      // a cursor drawn upside down would be noticed.
      p[0] = 0;
      p[1] = static_cast<std::uint8_t>(y == 0 ? 255 : 0);
      p[2] = 255;
      p[3] = x == 3 ? 0 : 255;  // the last column is transparent
    }
  }
  r().set_cursor_image(cursor_picture_ref_t(new cursor_picture_t(cursor, {1, 1})));
  // Live mode comes before the position, because a pointer position given outside live mode is
  // ignored.
  r().set_live(true);
  // The hot spot 1, 1 sits on the pointer, so the cursor's top left corner lands on 10, 20.
  r().set_pointer_position({11, 21});
  r().draw_viewport(0);
  const auto px = f_->surface.read();
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(at(10, 20), (std::array<int, 3>{0, 255, 255}));
  EXPECT_EQ(at(12, 22), (std::array<int, 3>{0, 0, 255}));
  const image_t shown = r().lock_viewport_image(0, 0);
  const std::uint8_t* under = shown.pixel(13, 21);
  // Column 13 is the cursor's transparent last column, so the picture has to show through; column
  // 9 lies just left of the cursor.
  EXPECT_EQ(at(13, 21), (std::array<int, 3>{under[0], under[1], under[2]}));
  const std::uint8_t* outside = shown.pixel(9, 20);
  EXPECT_EQ(at(9, 20), (std::array<int, 3>{outside[0], outside[1], outside[2]}));
  r().set_live(false);
}

INSTANTIATE_TEST_SUITE_P(backends, renderer_drawing_test, testing::Values("memory", "egl"));

// The parameter comes from WithParamInterface because log_fixture already brings testing::Test,
// and TestWithParam would bring it a second time.
class renderer_log_test : public base::test::log_fixture,
                          public testing::WithParamInterface<std::string> {};

// Which backend (and GL version) a session view draws with is in the log.
TEST_P(renderer_log_test, construction_logs_the_drawing_backend) {
  std::string problem;
  auto surface = make_surface(GetParam(), 16, 16, &problem);
  if (!surface) GTEST_SKIP() << problem;
  std::string version;
  // The expected text is asked from the surface itself, so the test holds for whatever version the
  // machine offers.
  surface->run_in_context([&](platform::i_render_api_t& g) { version = g.version_text(); });
  ASSERT_FALSE(version.empty());
  {
    base::auto_acquire_t<gl_screen_renderer_t> renderer(
        new gl_screen_renderer_t(surface.get(), scale_shrink));
  }
  const std::string log = contents();
  EXPECT_NE(log.find("drawing with " + version), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(backends, renderer_log_test, testing::Values("memory", "egl"));

// ---- live mode, cursor choice

TEST(gl_screen_renderer, pointer_moves_give_one_redraw_per_frame_interval) {
  // The clock is installed before the renderer is made and outlives it, so the renderer sees only
  // the time set here.
  platform::manual_clock_source_t clock;
  platform::scoped_clock_source_t use(clock);
  renderer_fixture_t f(32, 32, scale_shrink);
  f.renderer->set_viewport_count(1);
  f.renderer->set_viewport_size(0, {32, 32});
  f.renderer->set_pointer_position({1, 1});  // not live: ignored
  clock.advance_us(20'000);
  f.renderer->on_frame_timer();
  EXPECT_EQ(f.surface.counts.presents.load(), 0);

  f.renderer->set_live(true);
  f.renderer->set_pointer_position({1, 1});
  clock.advance_us(5'000);
  f.renderer->set_pointer_position({2, 2});
  f.renderer->on_frame_timer();  // 5 ms after the first move: not yet
  EXPECT_EQ(f.surface.counts.presents.load(), 0);
  clock.advance_us(12'000);
  // Now 17 ms after the first move and 12 ms after the second: both moves share this one present.
  f.renderer->on_frame_timer();
  EXPECT_EQ(f.surface.counts.presents.load(), 1);
  clock.advance_us(20'000);
  f.renderer->on_frame_timer();  // the pointer rests
  EXPECT_EQ(f.surface.counts.presents.load(), 1);
  f.renderer->set_live(false);
}

TEST(screen_renderer, cursor_condition_bits_choose_between_remote_and_local_pictures) {
  renderer_fixture_t f(32, 32, scale_shrink);
  // 2 + 4 + 8 = 14: all three conditions hold from the start, so the remote picture is chosen as
  // soon as there is one.
  EXPECT_EQ(f.renderer->cursor_bits(), 14u);
  cursor_picture_ref_t remote(new cursor_picture_t(image_t(2, 2, format_bgrx), {0, 0}, 7));
  f.renderer->set_cursor_image(remote);
  EXPECT_EQ(f.renderer->system_cursor().get(), remote.get());
  // Clearing one bit is enough to switch to the local picture. No application is set, so the
  // choice is made on this thread and can be read straight away.
  f.renderer->set_cursor_condition(cursor_bit_session, false);
  const cursor_picture_ref_t local = f.renderer->system_cursor();
  ASSERT_TRUE(local);
  EXPECT_NE(local.get(), remote.get());
  EXPECT_GT(local->size().width(), 0);
  f.renderer->set_cursor_condition(cursor_bit_session, true);
  // The same object returns, so the remote picture was kept while the local one was shown.
  EXPECT_EQ(f.renderer->system_cursor().get(), remote.get());
}

TEST(screen_renderer, the_pointer_picture_is_set_on_the_main_thread_at_the_display_scale) {
  // A queue run by a thread of its own stands for the main thread.
  std::promise<platform::main_queue_t*> made;
  std::promise<void> quit_returned;
  std::thread main([&] {
    platform::main_queue_t queue;
    made.set_value(&queue);
    queue.run();
    // quit may still be on its way out of the queue.
    quit_returned.get_future().wait();
  });
  platform::main_queue_t* queue = made.get_future().get();
  const std::thread::id main_id = main.get_id();

  // The caller never waits for the main thread: one blocked on a lock the
  // caller holds (the remote image calls under its present lock) does not
  // hold the call up.
  {
    renderer_fixture_t f(32, 32, scale_shrink);
    main_queue_renderer_app_t app(*queue, [] { return display_scale_t{}; });
    f.renderer->set_application(&app);
    std::mutex held;
    std::unique_lock<std::mutex> hold(held);
    // Keeps the queue's thread blocked until hold is released below. If set_cursor_image waited
    // for that thread, the test would hang here instead of reaching the unlock.
    queue->post([&] { std::lock_guard<std::mutex> wait(held); });
    f.renderer->set_cursor_image(
        cursor_picture_ref_t(new cursor_picture_t(image_t(4, 3, format_bgrx), {1, 1})));
    hold.unlock();
    // Tasks run in the order posted, so once this empty one is done the cursor choice posted
    // before it is done too.
    queue->post_and_wait([] {});
    EXPECT_EQ(f.surface.cursor_thread, main_id);
  }

  struct case_t {
    display_scale_t local;
    viewport_scale_t remote;
    std::array<std::int32_t, 4> shown;  // width, height, hot spot
  };
  // A 4 x 3 picture with its hot spot at (1, 1).
  const case_t cases[] = {
      {{1, 1}, {1, 1}, {4, 3, 1, 1}},       {{2, 2}, {1, 1}, {8, 6, 2, 2}},  // a 192 dpi display
      {{1.5f, 2.5f}, {1, 1}, {8, 6, 2, 2}},                                  // the mean of the axes
      {{1, 1}, {2, 2}, {2, 2, 1, 1}},        // a remote monitor at twice the scale
      {{1, 1}, {0, 0}, {4, 3, 1, 1}},        // no scale: as it is
      {{100, 100}, {1, 1}, {32, 24, 8, 8}},  // at most 8 times
  };
  // The factor is the mean local scale over the mean remote one. 1.5 and 2.5 average to 2, so 4 x
  // 3 becomes 8 x 6. At 1 / 2 the height 1.5 rounds to 2 and the hot spot 0.5 to 1. A factor of
  // 100 is held at 8, giving 32 x 24.
  for (const case_t& c : cases) {
    renderer_fixture_t f(32, 32, scale_shrink);
    main_queue_renderer_app_t app(*queue, [&] { return c.local; });
    f.renderer->set_application(&app);
    f.renderer->set_viewport_count(1);
    // The scale is set before the picture, since the picture's size is worked out when the choice
    // runs. The count has to come first, or the index would be refused.
    f.renderer->set_viewport_scale(0, c.remote.x, c.remote.y);
    f.renderer->set_cursor_image(
        cursor_picture_ref_t(new cursor_picture_t(image_t(4, 3, format_bgrx), {1, 1})));
    queue->post_and_wait([] {});  // the choice was posted before
    EXPECT_EQ(f.surface.cursor_thread, main_id);
    EXPECT_EQ(f.surface.last_cursor, c.shown) << c.local.x << " " << c.remote.x;
  }
  queue->quit();
  quit_returned.set_value();
  main.join();
}

TEST(gl_screen_renderer, a_new_size_replaces_the_target_and_the_same_size_keeps_it) {
  renderer_fixture_t f(32, 32, scale_shrink);
  f.renderer->set_viewport_count(2);
  // No viewport has a target yet, and the answer is 0 all the same, so 0 alone does not prove that
  // viewport 0 has one.
  EXPECT_EQ(f.renderer->first_viewport_with_target(), 0u);
  f.renderer->set_viewport_size(1, {32, 32});
  EXPECT_EQ(f.renderer->first_viewport_with_target(), 1u);
  render_target_t* first = f.renderer->target(1).get();
  f.renderer->set_viewport_size(1, {32, 32});
  EXPECT_EQ(f.renderer->target(1).get(), first);
  f.renderer->set_viewport_size(1, {48, 16});
  // The size is compared rather than the address, because a new target may be placed where the old
  // one was freed.
  EXPECT_EQ(f.renderer->target(1)->size(), (base::extent_t{48, 16}));
  // Blocks far outside any picture mark nothing.
  f.renderer->mark_block_dirty(1, 0xFFFFFFFFu, 0);
  // The picture is 48 x 16, so column 2 is its last block. It is the only rectangle pending
  // afterwards, which shows that the huge index did not wrap round into the picture.
  f.renderer->mark_block_dirty(1, 2, 0);
  f.renderer->commit_frame(1);
  EXPECT_EQ(f.renderer->target(1)->pending_upload(), (std::vector<base::rect_t>{{32, 0, 48, 16}}));
}

TEST(screen_renderer_factory, kind_one_is_the_only_kind) {
  auto surface = platform::make_memory_render_surface(16, 16);
  screen_renderer_factory_t factory;
  screen_renderer_ref_t made = factory.create(renderer_kind_opengl, surface.get(), scale_fit);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->kind(), renderer_kind_opengl);
  EXPECT_EQ(made->scale_mode(), scale_fit);
  EXPECT_TRUE(factory.recreate(renderer_kind_opengl, surface.get(), scale_shrink));
  EXPECT_FALSE(factory.create(0, surface.get(), scale_fit));
  // Recreation has no check of its own that stops it; the refusal comes from create, as for a
  // first renderer.
  EXPECT_FALSE(factory.recreate(7, surface.get(), scale_fit));
  // A null surface is refused even for the supported kind, before any renderer is constructed.
  EXPECT_FALSE(factory.create(renderer_kind_opengl, nullptr, scale_fit));
  EXPECT_STREQ(renderer_kind_name(1), "opengl");
  EXPECT_STREQ(renderer_kind_name(0), "undef");
}

}  // namespace
}  // namespace imaging
