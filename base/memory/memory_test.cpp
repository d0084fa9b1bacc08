/*
 * Checks that allocated blocks are non-null, aligned and writable, and that the wipe stays within
 * its range.
 */
#include "base/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Size 0 must give a block too. Alignment is checked against max_align_t, whatever alignment was
// asked for.
TEST(memory, alloc_gives_usable_aligned_blocks) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{24}, std::size_t{4096}}) {
    void* block = base::mem_alloc(size, 8);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, 0xAB, size);
    base::mem_free(block);
  }
  base::mem_free(nullptr);
}

TEST(memory, secure_zero_clears_exactly_the_given_bytes) {
  unsigned char bytes[16];
  std::memset(bytes, 0x5A, sizeof bytes);
  // Wipes indexes 2 to 11; the 0x5A bytes on both sides would reveal a store outside them.
  base::secure_zero(bytes + 2, 10);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    EXPECT_EQ(bytes[i], (i >= 2 && i < 12) ? 0 : 0x5A) << i;
  }
  base::secure_zero(bytes, 0);  // nothing to do, nothing touched
  EXPECT_EQ(bytes[0], 0x5A);
}

}  // namespace
