#include "imaging/change/frame_change_detector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "imaging/change/frame_test_util.h"

namespace imaging {
namespace {

constexpr std::int32_t width = 320;
constexpr std::int32_t height = 240;

std::size_t count_set(const tile_map_t& map) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < map.tile_count(); ++i) n += map.flags()[i] != 0 ? 1 : 0;
  return n;
}

std::shared_ptr<retained_frame_t> frame_with(std::initializer_list<base::rect_t> marks,
                                             std::int32_t w = width, std::int32_t h = height) {
  auto frame = test::document_frame(w, h);
  for (const base::rect_t& r : marks) test::fill(frame->image(), r, 0xFF0000FFu);
  return frame;
}

struct no_pixels_t : captured_frame_t {
  image_t image() override { return {}; }
  void release_image() override { ADD_FAILURE() << "no lock was taken"; }
};

// 16-bit pixels, which the detector cannot hash.
struct word_frame_t : captured_frame_t {
  image_t image() override { return image_t(32, 32, format_rgb565); }
  void release_image() override { ++releases; }
  int releases = 0;
};

// The caller counts as one of the allowed processors; an unknown or single
// processor gets no helpers rather than a wrapped-around count.
TEST(BandWorkers, HelpersFollowTheAllowedProcessors) {
  const struct {
    std::optional<std::uint32_t> allowed;
    std::uint32_t expected;
  } cases[] = {{std::nullopt, 0}, {0, 0}, {1, 0}, {2, 1}, {4, 3}, {64, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(band_helpers_for(c.allowed, 3), c.expected) << c.allowed.value_or(0);
  }
}

TEST(FrameChangeDetector, FirstFrameThenIdenticalFrame) {
  frame_change_detector_t detector("screen", nullptr);
  const auto reader = detector.create_reader();
  EXPECT_FALSE(reader->update());
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(count_set(detector.changed()), detector.changed().tile_count());
  ASSERT_TRUE(reader->update());
  EXPECT_EQ(count_set(reader->changed_tiles()), reader->changed_tiles().tile_count());
  EXPECT_EQ(reader->image().width(), width);

  ASSERT_TRUE(detector.process(frame_with({}), previous));
  EXPECT_EQ(count_set(detector.changed()), 0u);
  ASSERT_TRUE(reader->update());
  EXPECT_EQ(count_set(reader->changed_tiles()), 0u);
  EXPECT_FALSE(reader->update());  // nothing newer

  detector.forget_previous_frame();
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  EXPECT_EQ(count_set(detector.changed()), detector.changed().tile_count());
}

TEST(FrameChangeDetector, SkippingReaderGetsTheUnionAndDirtyMapsLimitHashing) {
  frame_change_detector_t detector("screen", nullptr);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  // Readers that join after a frame start from it and wait for the next.
  const auto fast = detector.create_reader();
  const auto slow = detector.create_reader();
  EXPECT_FALSE(fast->update());
  ASSERT_TRUE(detector.process(frame_with({{0, 0, 4, 4}}), previous));
  ASSERT_TRUE(fast->update());
  EXPECT_EQ(count_set(fast->changed_tiles()), 1u);
  ASSERT_TRUE(detector.process(frame_with({{0, 0, 4, 4}, {100, 100, 104, 104}}), previous));
  ASSERT_TRUE(fast->update());
  EXPECT_EQ(count_set(fast->changed_tiles()), 1u);
  ASSERT_TRUE(slow->update());
  EXPECT_EQ(count_set(slow->changed_tiles()), 2u);
  EXPECT_TRUE(slow->changed_tiles().is_set(0, 0));
  EXPECT_TRUE(slow->changed_tiles().is_set(6, 6));

  // With a dirty map only its tiles are looked at, and it comes back as what changed.
  tile_map_t dirty(width, height);
  dirty.mark_rect({200, 200, 204, 204});
  ASSERT_TRUE(detector.process(frame_with({{0, 0, 4, 4}, {200, 200, 204, 204}, {10, 150, 12, 152}}),
                               previous, &dirty));
  EXPECT_EQ(count_set(dirty), 1u);
  EXPECT_TRUE(dirty.is_set(12, 12));
  EXPECT_NE(previous, nullptr);  // a reused slot hands its old frame back

  tile_activity_t rates;
  detector.roll_activity(1000);
  ASSERT_TRUE(fast->copy_activity(rates));
  EXPECT_DOUBLE_EQ(rates.value(0, 0), 2);  // the first frame and the one that marked (0, 0)
  EXPECT_DOUBLE_EQ(rates.value(3, 3), 2);
  EXPECT_DOUBLE_EQ(rates.value(4, 0), 1);
}

// A tile a dirty map left out is hashed when next looked at, so an
// unreported change still shows; a frame whose memory is the previous one's
// (a capture writing into one buffer) is hashed rather than compared.
TEST(FrameChangeDetector, UnreportedAndInPlaceChangesStillShow) {
  frame_change_detector_t detector("screen", nullptr);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  const base::rect_t reported{32, 32, 36, 36};        // tile (2, 2)
  const base::rect_t unreported{192, 192, 196, 196};  // tile (12, 12)
  tile_map_t dirty(width, height);
  dirty.mark_rect(reported);
  ASSERT_TRUE(detector.process(frame_with({reported, unreported}), previous, &dirty));
  EXPECT_EQ(count_set(dirty), 1u);
  EXPECT_TRUE(dirty.is_set(2, 2));

  dirty.clear();
  dirty.mark_rect(unreported);
  ASSERT_TRUE(detector.process(frame_with({reported, unreported}), previous, &dirty));
  EXPECT_EQ(count_set(dirty), 1u);
  EXPECT_TRUE(dirty.is_set(12, 12));

  const auto same = frame_with({reported, unreported});
  ASSERT_TRUE(detector.process(same, previous));
  EXPECT_EQ(count_set(detector.changed()), 0u);
  ASSERT_TRUE(detector.process(same, previous));
  EXPECT_EQ(count_set(detector.changed()), 0u);
  test::fill(same->image(), {300, 220, 302, 222}, 0xFF00FF00u);  // tile (18, 13)
  ASSERT_TRUE(detector.process(same, previous));
  EXPECT_EQ(count_set(detector.changed()), 1u);
  EXPECT_TRUE(detector.changed().is_set(18, 13));
}

// Against a model that keeps each tile's pixels as last looked at: full
// passes and dirty maps in any order, tiles changing in any of their rows
// (reported or not), give exactly the tiles whose pixels differ from then.
TEST(FrameChangeDetector, ChangedTilesMatchTheLastLookedAtPixels) {
  constexpr std::int32_t w = 136;  // a partial last column and row
  constexpr std::int32_t h = 72;
  std::mt19937 random(7);
  frame_change_detector_t detector("screen", nullptr);
  auto frame = frame_with({}, w, h);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame, previous));
  auto model = frame_with({}, w, h);
  const tile_map_t grid(w, h);
  for (int pass = 0; pass < 300; ++pass) {
    auto next = std::make_shared<retained_frame_t>(w, h);
    next->image().copy_rect_from(frame->image(), {0, 0, w, h});
    for (int n = static_cast<int>(random() % 6); n > 0; --n) {
      const auto x = static_cast<std::int32_t>(random() % w);
      const auto y = static_cast<std::int32_t>(random() % h);
      next->image().pixel(x, y)[random() % 3] ^= 0x40;
    }
    const bool full = random() % 3 == 0;
    tile_map_t dirty(w, h);
    for (std::size_t i = 0; i < dirty.tile_count(); ++i) dirty.flags()[i] = random() % 2;
    tile_map_t expected(w, h);
    for (std::uint32_t r = 0; r < grid.rows(); ++r) {
      for (std::uint32_t c = 0; c < grid.columns(); ++c) {
        if (!full && !dirty.is_set(c, r)) continue;
        const base::rect_t tile{
            static_cast<std::int32_t>(16 * c), static_cast<std::int32_t>(16 * r),
            std::min<std::int32_t>(w, 16 * c + 16), std::min<std::int32_t>(h, 16 * r + 16)};
        for (std::int32_t y = tile.top; y < tile.bottom; ++y) {
          if (std::memcmp(model->image().pixel(tile.left, y), next->image().pixel(tile.left, y),
                          4 * static_cast<std::size_t>(tile.width())) != 0) {
            expected.row(r)[c] = 1;
          }
        }
        model->image().copy_rect_from(next->image(), tile);
      }
    }
    ASSERT_TRUE(detector.process(next, previous, full ? nullptr : &dirty));
    for (std::size_t i = 0; i < expected.tile_count(); ++i) {
      ASSERT_EQ(detector.changed().flags()[i] != 0, expected.flags()[i] != 0)
          << "pass " << pass << " tile " << i << (full ? " full" : " dirty");
    }
    frame = next;
  }
}

// A tile a full pass found changed and left unhashed still shows when the
// same frame, written in place, is handed in again.
TEST(FrameChangeDetector, ATileChangedThenWrittenInPlaceStillShows) {
  frame_change_detector_t detector("screen", nullptr);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  const auto same = frame_with({{32, 32, 36, 36}});  // tile (2, 2)
  ASSERT_TRUE(detector.process(same, previous));
  EXPECT_EQ(count_set(detector.changed()), 1u);
  test::fill(same->image(), {32, 40, 36, 44}, 0xFF00FF00u);
  ASSERT_TRUE(detector.process(same, previous));
  EXPECT_EQ(count_set(detector.changed()), 1u);
  EXPECT_TRUE(detector.changed().is_set(2, 2));
}

TEST(FrameChangeDetector, ResizeRebuildsTheHistory) {
  frame_change_detector_t detector("screen", nullptr);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  const auto reader = detector.create_reader();
  ASSERT_TRUE(reader->is_attached());
  ASSERT_TRUE(detector.process(frame_with({}, 200, 100), previous));
  EXPECT_EQ(previous, nullptr);
  EXPECT_EQ(count_set(detector.changed()), detector.changed().tile_count());
  // The reader re-attaches to the new history; this update has no newer frame.
  EXPECT_FALSE(reader->update());
  EXPECT_EQ(reader->changed_tiles().width(), 200u);
  EXPECT_EQ(count_set(reader->changed_tiles()), reader->changed_tiles().tile_count());
  EXPECT_EQ(count_set(reader->moved_tiles()), 0u);
  ASSERT_TRUE(detector.process(frame_with({}, 200, 100), previous));
  ASSERT_TRUE(reader->update());
  EXPECT_EQ(count_set(reader->changed_tiles()), 0u);
}

TEST(FrameChangeDetector, SlotLimitDropsFramesForAStuckReader) {
  frame_change_detector_t detector("screen", nullptr, 2);
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  const auto stuck = detector.create_reader();
  ASSERT_TRUE(detector.process(frame_with({{0, 0, 4, 4}}), previous));
  EXPECT_FALSE(detector.process(frame_with({{50, 50, 54, 54}}), previous));
  // The dropped frame is no reference: the next one is compared with the second.
  ASSERT_TRUE(stuck->update());
  EXPECT_EQ(count_set(stuck->changed_tiles()), 1u);
  EXPECT_FALSE(detector.process(std::make_shared<no_pixels_t>(), previous));
  const auto words = std::make_shared<word_frame_t>();
  EXPECT_FALSE(detector.process(words, previous));
  EXPECT_EQ(words->releases, 1);
}

TEST(FrameChangeDetector, OpposedMovesNetToNoMotion) {
  moved_region_detector_t moved;
  frame_change_detector_t detector("screen", &moved);
  constexpr std::int32_t w = 640;
  constexpr std::int32_t h = 480;
  frame_ref_t previous;
  const base::rect_t window{64, 64, 576, 416};
  ASSERT_TRUE(detector.process(test::window_frame(w, h, window, 0), previous));
  const auto idle = detector.create_reader();
  const auto busy = detector.create_reader();
  ASSERT_TRUE(detector.process(test::window_frame(w, h, window, -80), previous));
  EXPECT_EQ(detector.motion(), base::point_t(0, 80));
  ASSERT_TRUE(busy->update());
  EXPECT_EQ(busy->motion(), base::point_t(0, 80));
  EXPECT_GT(count_set(busy->moved_tiles()), 0u);
  EXPECT_TRUE(busy->moved_tiles().is_set(5, 10));
  const std::size_t first_move = count_set(busy->changed_tiles());
  ASSERT_TRUE(detector.process(test::window_frame(w, h, window, 0), previous));
  EXPECT_EQ(detector.motion(), base::point_t(0, -80));
  ASSERT_TRUE(busy->update());
  // The idle reader held the first frame throughout: no net motion, every tile
  // either move touched is in its changed map.
  ASSERT_TRUE(idle->update());
  EXPECT_EQ(idle->motion(), base::point_t(0, 0));
  EXPECT_GE(count_set(idle->changed_tiles()), first_move);
  EXPECT_GE(count_set(idle->changed_tiles()), count_set(busy->changed_tiles()));
  for (std::size_t i = 0; i < idle->changed_tiles().tile_count(); ++i) {
    if (busy->changed_tiles().flags()[i] != 0) {
      EXPECT_NE(idle->changed_tiles().flags()[i], 0);
    }
  }
  EXPECT_EQ(idle->statistics(), moved.statistics());
}

TEST(FrameChangeDetector, ReadersOnOtherThreadsNeverLoseAChange) {
  moved_region_detector_t moved;
  frame_change_detector_t detector("screen", &moved);
  constexpr int frames = width / 16;
  // Frame i marks tile (i, 0); a reader must see every one of them at least once.
  std::vector<std::shared_ptr<retained_frame_t>> pictures;
  for (int i = 0; i < frames; ++i) pictures.push_back(frame_with({{16 * i, 0, 16 * i + 2, 2}}));
  frame_ref_t previous;
  ASSERT_TRUE(detector.process(frame_with({}), previous));
  std::atomic<bool> done{false};
  std::vector<std::uint8_t> seen(frames, 0);
  const auto reader = detector.create_reader();
  std::thread consumer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const bool finished = done.load();
      if (reader->update()) {
        const image_t image = reader->image();
        EXPECT_EQ(image.width(), width);
        reader->release_image();
        for (int i = 0; i < frames; ++i) seen[i] |= reader->changed_tiles().row(0)[i] != 0;
      }
      if (finished) break;
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < frames; ++i) {
    ASSERT_TRUE(detector.process(pictures[i], previous));
    if (i % 8 == 0) detector.roll_activity(1000);
  }
  done = true;
  consumer.join();
  for (int i = 0; i < frames; ++i) EXPECT_TRUE(seen[i]) << i;
}

}  // namespace
}  // namespace imaging
