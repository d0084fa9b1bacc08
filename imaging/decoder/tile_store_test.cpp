#include "imaging/decoder/tile_store.h"

#include <gtest/gtest.h>

#include "imaging/encoder/encoder_test_util.h"

namespace imaging {
namespace {

chroma_planes_t chroma_at(std::uint32_t subsampling, std::uint8_t fill) {
  coded_tile_t tile;
  tile.assign_quality(level_quality(7, subsampling));
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* data = tile.chroma->plane_data(i);
    std::fill(data, data + tile.chroma->plane_bytes(), fill);
  }
  return *tile.chroma;
}

TEST(TileStore, PendingPlanesAppearAtCommitInArrivalOrder) {
  luma_store_t store;
  luma_plane_t first;
  first.bytes.fill(1);
  luma_plane_t second;
  second.bytes.fill(2);
  store.add_pending(9, first);
  store.add_pending(9, second);
  EXPECT_EQ(store.at(9), nullptr);
  EXPECT_TRUE(store.commit_pending(false));
  ASSERT_NE(store.at(9), nullptr);
  EXPECT_EQ(store.at(9)->bytes[100], 2);
  EXPECT_THROW(store.at(65536), base::invalid_argument_exception_t);
  store.clear_store();
  EXPECT_EQ(store.at(9), nullptr);
}

TEST(TileStore, SlotBeyondTheStoreDropsTheRestAndFails) {
  luma_store_t store;
  luma_plane_t plane;
  store.add_pending(1, plane);
  store.add_pending(65536, plane);
  store.add_pending(2, plane);
  EXPECT_FALSE(store.commit_pending(false));
  EXPECT_NE(store.at(1), nullptr);
  EXPECT_EQ(store.at(2), nullptr);
  EXPECT_EQ(store.pending_count(), 0u);
  EXPECT_TRUE(store.commit_pending(false));
}

TEST(TileStore, AnotherPlaneSizeIsNotStoredAndAResetEmptiesTheSlots) {
  chroma_store_t store;
  store.add_pending(4, chroma_at(subsampling_420, 7));
  EXPECT_FALSE(store.resized());
  EXPECT_TRUE(store.commit_pending(false));
  // Both sizes pending in one frame: the slot keeps its plane, the commit fails.
  store.add_pending(5, chroma_at(subsampling_420, 7));
  store.add_pending(4, chroma_at(subsampling_444, 8));
  EXPECT_TRUE(store.resized());
  EXPECT_FALSE(store.commit_pending(false));
  EXPECT_EQ(store.at(4)->plane_bytes(), 1024u);
  // A reset empties every slot first (the sender renewed its cache).
  store.add_pending(4, chroma_at(subsampling_444, 8));
  EXPECT_TRUE(store.commit_pending(true));
  EXPECT_EQ(store.at(4)->plane_bytes(), 8192u);
  EXPECT_EQ(store.at(5), nullptr);
}

}  // namespace
}  // namespace imaging
