#include "base/memory/region_allocator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/error/exception.h"

namespace {

constexpr uint32_t page = 4096;

// Touching a piece proves it is committed: an uncommitted one would fault.
void fill(void* piece, uint32_t size, int value) { std::memset(piece, value, size); }

TEST(region_allocator, pieces_come_consecutively_from_one_block_until_the_maximum) {
  base::region_allocator_t region(8 * page, page, 8 * page, page);
  EXPECT_EQ(region.block_count(), 1u);
  EXPECT_EQ(region.reserved(), 8 * page);
  auto* first = static_cast<uint8_t*>(region.allocate(page));
  fill(first, page, 1);
  for (uint32_t i = 1; i < 8; ++i) {
    void* piece = region.allocate(page);
    ASSERT_EQ(piece, first + i * page);
    fill(piece, page, static_cast<int>(i));
  }
  EXPECT_EQ(region.handed_out(), 8 * page);
  EXPECT_EQ(region.first_request(), page);
  try {
    region.allocate(page);
    ADD_FAILURE() << "allocated beyond the maximum";
  } catch (const base::invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "The invalid value \"1\" was passed as parameter \"index\".");
  }
  EXPECT_EQ(region.block_count(), 1u);
}

TEST(region_allocator, grows_by_one_block_and_refuses_beyond_the_maximum) {
  // Initial 4 pages, maximum 12: one more block of 8 pages is reserved.
  base::region_allocator_t region(12 * page, page, 4 * page, page);
  for (uint32_t i = 0; i < 12; ++i) fill(region.allocate(page), page, 7);
  EXPECT_EQ(region.block_count(), 2u);
  EXPECT_EQ(region.reserved(), 12 * page);
  // Every further request is refused instead of coming from a block that
  // was reserved but never made usable.
  for (int i = 0; i < 3; ++i)
    EXPECT_THROW(region.allocate(page), base::invalid_argument_exception_t);
  EXPECT_EQ(region.block_count(), 2u);
  EXPECT_THROW(region.allocate(13 * page), base::invalid_argument_exception_t);
}

TEST(region_allocator, reset_reuses_the_same_memory_and_recommits_later_blocks) {
  base::region_allocator_t region(12 * page, page, 4 * page, page);
  uint8_t* pieces[12];
  for (auto*& piece : pieces) {
    piece = static_cast<uint8_t*>(region.allocate(page));
    fill(piece, page, 0x5A);
  }
  region.reset();
  EXPECT_EQ(region.handed_out(), 0u);
  for (uint32_t i = 0; i < 12; ++i) {
    auto* piece = static_cast<uint8_t*>(region.allocate(page));
    ASSERT_EQ(piece, pieces[i]);
    // Block 0 keeps its contents; the later block was given back and comes
    // back zeroed.
    EXPECT_EQ(piece[0], i < 4 ? 0x5A : 0) << i;
    fill(piece, page, 1);
  }
  EXPECT_EQ(region.block_count(), 2u);
}

TEST(region_allocator, trim_keeps_the_blocks_covering_the_initial_size) {
  base::region_allocator_t region(12 * page, page, 4 * page, page);
  for (uint32_t i = 0; i < 6; ++i) fill(region.allocate(page), page, 2);
  EXPECT_EQ(region.block_count(), 2u);
  region.reset();
  region.trim();
  EXPECT_EQ(region.block_count(), 1u);
  EXPECT_EQ(region.reserved(), 4 * page);
  // Growth works again afterwards.
  for (uint32_t i = 0; i < 6; ++i) fill(region.allocate(page), page, 3);
  EXPECT_EQ(region.block_count(), 2u);
  // Trimming without growth changes nothing.
  base::region_allocator_t small(4 * page, page, 4 * page, page);
  small.trim();
  EXPECT_EQ(small.block_count(), 1u);
}

TEST(region_allocator, a_piece_never_straddles_two_blocks) {
  // Blocks of 3 and 6 pages with 2-page pieces: the second piece does not
  // fit behind the first and starts the next block.
  base::region_allocator_t region(9 * page, page, 3 * page, page);
  auto* a = static_cast<uint8_t*>(region.allocate(2 * page));
  auto* b = static_cast<uint8_t*>(region.allocate(2 * page));
  fill(a, 2 * page, 1);
  fill(b, 2 * page, 2);
  EXPECT_EQ(region.block_count(), 2u);
  EXPECT_FALSE(b >= a && b < a + 3 * page);
  auto* c = static_cast<uint8_t*>(region.allocate(2 * page));
  EXPECT_EQ(c, b + 2 * page);
  fill(c, 2 * page, 3);
  // A piece larger than a whole block is refused.
  base::region_allocator_t tiny(4 * page, page, 2 * page, page);
  EXPECT_THROW(tiny.allocate(3 * page), base::invalid_argument_exception_t);
}

TEST(region_allocator, sizes_of_the_program) {
  // The tile allocator of the picture model: 256 MiB reserved in one block.
  base::region_allocator_t region(268435456u, 4096, 268435456u, 4096);
  EXPECT_EQ(region.reserved(), 268435456u);
  for (int i = 0; i < 64; ++i) fill(region.allocate(4096), 4096, i);
  region.reset();
}

}  // namespace
