#include "imaging/change/moved_region.h"

#include <gtest/gtest.h>

#include "imaging/change/frame_test_util.h"

namespace imaging {
namespace {

constexpr std::int32_t width = 640;
constexpr std::int32_t height = 480;

// One changed tile in the middle of the screen: both tries use it, so the
// outcome does not hang on the pseudo-random second pick.
tile_map_t one_candidate() {
  tile_map_t map(width, height);
  map.row(15)[20] = 1;
  return map;
}

TEST(BlockSearch, AreaSearchAgreesWithDirectHashes) {
  const auto frame = test::document_frame(300, 200);
  const image_t image = frame->image();
  block_search_t search;
  // Every block position of an area, each hashed directly.
  const base::rect_t area{13, 7, 13 + 100, 7 + 90};
  std::int32_t checked = 0;
  for (std::int32_t y = area.top; y + 64 <= area.bottom; ++y) {
    for (std::int32_t x = area.left; x + 64 <= area.right; ++x) {
      base::point_t centre;
      ASSERT_TRUE(search.search_area(image, area, block_hash_at(image, x, y), centre));
      ASSERT_EQ(centre, base::point_t(x + 32, y + 32));
      ++checked;
    }
  }
  EXPECT_EQ(checked, 37 * 27);
  base::point_t centre;
  EXPECT_FALSE(search.search_area(image, {0, 0, 63, 200}, 0, centre));  // narrower than a block
  EXPECT_FALSE(search.search_area(image, {250, 150, 400, 400}, 0, centre));  // clamped too small
  EXPECT_EQ(
      block_hash_leave * 1u +
          [] {
            std::uint32_t p = 1;
            for (int i = 0; i < 64; ++i) p *= 37;
            return p;
          }(),
      0u);
}

TEST(MovedRegion, ScrollIsFoundThenTracked) {
  moved_region_detector_t detector;
  frame_ref_t previous = test::document_frame(width, height, 0, 0);
  for (int step = 1; step <= 3; ++step) {
    const auto now = test::document_frame(width, height, 0, 80 * step);  // scrolled up by 80
    // After the first find no candidate is offered: the motion comes from following the block.
    // One candidate low on the screen, so that three scrolls stay inside area A.
    tile_map_t changed(width, height);
    if (step == 1) changed.row(22)[20] = 1;
    const base::point_t motion = detector.detect(previous, now->image(), changed);
    EXPECT_EQ(motion, base::point_t(0, -80)) << step;
    EXPECT_TRUE(detector.tracking());
    previous = now;
  }
  EXPECT_EQ(detector.statistics().tracking_losses, 0u);
  // The content stands still: tracking reports no motion and keeps following.
  EXPECT_EQ(detector.detect(previous, previous->image(), one_candidate()), base::point_t(0, 0));
  EXPECT_TRUE(detector.tracking());
}

TEST(MovedRegion, ShiftsInAndOutOfTheSearchAreas) {
  struct case_t {
    std::int32_t dx, dy;  // content moved by
    base::point_t expected;
  };
  for (const case_t c : {case_t{30, 10, {30, 10}}, case_t{-50, 0, {-50, 0}},
                         case_t{0, 100, {0, 100}}, case_t{0, 130, {0, 0}}, case_t{70, 0, {0, 0}}}) {
    moved_region_detector_t detector;
    const frame_ref_t previous = test::document_frame(width, height, 0, 0);
    const auto now = test::document_frame(width, height, -c.dx, -c.dy);
    EXPECT_EQ(detector.detect(previous, now->image(), one_candidate()), c.expected)
        << c.dx << "," << c.dy;
  }
}

TEST(MovedRegion, DraggedWindowIsFoundInItsArea) {
  const auto previous = std::make_shared<retained_frame_t>(width, height);
  test::fill(previous->image(), {0, 0, width, height}, 0xFF3060A0u);
  const auto now = std::make_shared<retained_frame_t>(width, height);
  test::fill(now->image(), {0, 0, width, height}, 0xFF3060A0u);
  // A window of text at (200, 150) moved by (30, 10).
  const auto window = test::document_frame(160, 120, 5000, 5000);
  previous->image().copy_rect_from(window->image(), {0, 0, 160, 120}, {200, 150});
  now->image().copy_rect_from(window->image(), {0, 0, 160, 120}, {230, 160});
  tile_map_t changed(width, height);
  changed.mark_rect({200, 150, 390, 280});
  moved_region_detector_t detector;
  EXPECT_EQ(detector.detect(previous, now->image(), changed), base::point_t(30, 10));
}

TEST(MovedRegion, UniformAreasBordersAndNoChangesGiveNoMotion) {
  moved_region_detector_t detector;
  const auto flat = std::make_shared<retained_frame_t>(width, height);
  test::fill(flat->image(), {0, 0, width, height}, 0xFF808080u);
  const auto now = std::make_shared<retained_frame_t>(width, height);
  test::fill(now->image(), {0, 0, width, height}, 0xFF808080u);
  test::fill(now->image(), {0, 0, 4, 4}, 0);
  EXPECT_EQ(detector.detect(flat, now->image(), one_candidate()), base::point_t(0, 0));

  const frame_ref_t previous = test::document_frame(width, height);
  const auto scrolled = test::document_frame(width, height, 0, 80);
  tile_map_t border(width, height);
  border.row(0)[5] = 1;  // centre (88, 8): within 32 pixels of the top
  EXPECT_EQ(detector.detect(previous, scrolled->image(), border), base::point_t(0, 0));
  EXPECT_EQ(detector.detect(previous, scrolled->image(), tile_map_t(width, height)),
            base::point_t(0, 0));
  EXPECT_FALSE(detector.tracking());
}

TEST(MovedRegion, TrackingEndsAndCountsALoss) {
  moved_region_detector_t detector;
  const frame_ref_t first = test::document_frame(width, height, 0, 0);
  const auto second = test::document_frame(width, height, 0, 80);
  ASSERT_EQ(detector.detect(first, second->image(), one_candidate()), base::point_t(0, -80));
  // An unrelated picture: the followed block is gone and no new motion is found.
  const auto other = test::document_frame(width, height, 9000, 9000);
  EXPECT_EQ(detector.detect(second, other->image(), one_candidate()), base::point_t(0, 0));
  EXPECT_FALSE(detector.tracking());
  EXPECT_EQ(detector.statistics().tracking_losses, 1u);
  // After the window passes, a standing block is searched again instead of followed.
  ASSERT_EQ(detector.detect(first, second->image(), one_candidate()), base::point_t(0, -80));
  detector.set_tracking_window(0);
  EXPECT_EQ(detector.detect(second, second->image(), one_candidate()), base::point_t(0, 0));
  EXPECT_FALSE(detector.tracking());
  EXPECT_EQ(detector.statistics().tracking_losses, 2u);
}

}  // namespace
}  // namespace imaging
