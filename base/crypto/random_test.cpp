#include "base/crypto/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

namespace {

TEST(random, blobs_have_the_size_and_differ) {
  for (const uint32_t n : {1u, 16u, 1000u}) {
    const base::auto_blob_t a = base::random_blob(n);
    const base::auto_blob_t b = base::secure_random_blob(n);
    ASSERT_TRUE(a.is_valid());
    ASSERT_TRUE(b.is_valid());
    EXPECT_EQ(a.size(), n);
    EXPECT_EQ(b.size(), n);
    if (n >= 16) {
      EXPECT_NE(a, base::random_blob(n));
      EXPECT_NE(b, base::secure_random_blob(n));
    }
  }
  EXPECT_EQ(base::random_blob(0).size(), 0u);
  EXPECT_TRUE(base::secure_random_blob(0).is_valid());
}

TEST(random, u64_varies) {
  std::set<uint64_t> seen;
  for (int i = 0; i < 16; ++i) seen.insert(base::random_u64());
  EXPECT_GT(seen.size(), 14u);
}

TEST(random, below_stays_in_range) {
  EXPECT_EQ(base::random_below(0), 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(base::random_below(1), 0u);
  std::set<uint32_t> seen;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t v = base::random_below(10);
    ASSERT_LT(v, 10u);
    seen.insert(v);
  }
  // Missing a value in 1000 draws has a chance of about 10 * 0.9^1000.
  EXPECT_EQ(seen.size(), 10u);
  for (int i = 0; i < 100; ++i) EXPECT_LT(base::random_below(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(random, seed_random_reseeds_rand) {
  // Without a reseed rand() repeats the sequence of srand(1); after one the
  // first draws differ from it (eight equal draws: a chance of 2^-248).
  std::srand(1);
  std::vector<int> fixed;
  for (int i = 0; i < 8; ++i) fixed.push_back(std::rand());
  base::seed_random();
  std::vector<int> reseeded;
  for (int i = 0; i < 8; ++i) reseeded.push_back(std::rand());
  EXPECT_NE(reseeded, fixed);
}

}  // namespace
