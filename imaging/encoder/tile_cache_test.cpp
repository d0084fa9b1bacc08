/*
 * Drives the cache through whole frames of lookups followed by a commit, and checks which slot a
 * key gets and whether its plane must be sent. Small capacities force evictions and refusals
 * within a few keys, while one test fills the default capacity and another reserves from four
 * threads at once. Lookups also reorder the cache, so the order of the checks within a test
 * matters.
 */
#include "imaging/encoder/tile_cache.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace imaging {
namespace {

// The lookup reserves or refreshes the key, so this check changes the cache; contains is the way
// to ask without a side effect.
void expect_lookup(tile_cache_t& cache, std::uint64_t key, bool send, std::uint32_t slot) {
  const cache_lookup_t got = cache.lookup_or_reserve(key);
  EXPECT_EQ(got.send, send) << key;
  EXPECT_EQ(got.slot, slot) << key;
  EXPECT_TRUE(got.stored) << key;
}

TEST(TileCache, NewKeysReserveSlotsInOrderAndCommitOnce) {
  tile_cache_t cache;
  expect_lookup(cache, 100, true, 0);
  expect_lookup(cache, 200, true, 1);
  expect_lookup(cache, 100, true, 0);  // reserved twice in one frame
  EXPECT_FALSE(cache.contains(100));   // pending only
  EXPECT_EQ(cache.committed_count(), 0u);
  cache.commit();
  EXPECT_EQ(cache.committed_count(), 2u);
  EXPECT_TRUE(cache.contains(100));
  expect_lookup(cache, 100, false, 0);
  expect_lookup(cache, 300, true, 2);
  cache.commit();
  EXPECT_EQ(cache.committed_count(), 3u);
}

TEST(TileCache, FullCacheReusesTheLeastRecentlyUsedSlot) {
  tile_cache_t cache;
  const std::uint64_t keys = tile_cache_t::default_capacity;
  for (std::uint64_t key = 0; key < keys; ++key) {
    ASSERT_EQ(cache.lookup_or_reserve(key + 1000).slot, key);
    // A frame takes at most 4096 new keys, so the fill commits at that interval. 65536 is 16 times
    // 4096, which leaves nothing queued for the commit after the loop.
    if ((key + 1) % tile_cache_t::default_pending == 0) cache.commit();
  }
  cache.commit();
  ASSERT_EQ(cache.committed_count(), 65536u);
  // Refreshing key 1000 leaves key 1001 in slot 1 as the next to be evicted.
  expect_lookup(cache, 1000, false, 0);  // the oldest becomes the newest
  expect_lookup(cache, 7, true, 1);      // takes the slot of key 1001
  EXPECT_FALSE(cache.contains(1001));    // its slot is being given away
  cache.commit();
  EXPECT_FALSE(cache.contains(1001));
  EXPECT_TRUE(cache.contains(7));
  EXPECT_EQ(cache.committed_count(), 65536u);
  expect_lookup(cache, 7, false, 1);
  expect_lookup(cache, 8, true, 2);
}

TEST(TileCache, KeyEvictedThisFrameIsSentAgain) {
  tile_cache_t cache(2);
  expect_lookup(cache, 1, true, 0);
  expect_lookup(cache, 2, true, 1);
  cache.commit();
  expect_lookup(cache, 3, true, 0);  // evicts 1
  // Slot 0 is being given to 3; 1 must not be referred to by slot 0.
  expect_lookup(cache, 1, true, 1);  // evicts 2
  EXPECT_FALSE(cache.contains(1));
  cache.commit();
  EXPECT_TRUE(cache.contains(3));
  EXPECT_TRUE(cache.contains(1));
  EXPECT_FALSE(cache.contains(2));
  expect_lookup(cache, 3, false, 0);
  expect_lookup(cache, 1, false, 1);
}

TEST(TileCache, NoSlotLeftSendsWithoutStoring) {
  struct case_t {
    std::uint32_t capacity, pending;
  };
  // A full pending table; every slot reserved within one frame.
  for (const case_t c : {case_t{16, 2}, case_t{2, 8}}) {
    tile_cache_t cache(c.capacity, c.pending);
    const std::uint32_t room = std::min(c.capacity, c.pending);
    for (std::uint32_t key = 0; key < room; ++key) expect_lookup(cache, key + 50, true, key);
    const cache_lookup_t over = cache.lookup_or_reserve(9999);
    EXPECT_TRUE(over.send);
    EXPECT_FALSE(over.stored);
    cache.commit();
    EXPECT_FALSE(cache.contains(9999));
    EXPECT_EQ(cache.committed_count(), room);
  }
}

TEST(TileCache, RekeyKeepsTheSlot) {
  tile_cache_t cache;
  cache.lookup_or_reserve(5);
  cache.commit();
  EXPECT_FALSE(cache.rekey(6, 7));
  EXPECT_TRUE(cache.rekey(5, 5));
  EXPECT_TRUE(cache.rekey(5, 9));
  EXPECT_FALSE(cache.contains(5));
  expect_lookup(cache, 9, false, 0);
}

TEST(TileCache, WorkersOfOneFrameGetDistinctSlots) {
  tile_cache_t cache;
  std::vector<std::vector<cache_lookup_t>> got(4);
  std::vector<std::thread> workers;
  for (std::uint64_t w = 0; w < 4; ++w) {
    // Each worker meets 300 keys, 100 of them shared with every other worker.
    workers.emplace_back([&cache, &got, w] {
      for (std::uint64_t i = 0; i < 300; ++i) {
        // The private keys of worker 0 run from 1100 to 1299 and those of worker 1 from 2100 to
        // 2299, so they never overlap. A worker appends only to its own vector, which therefore
        // needs no lock.
        got[w].push_back(cache.lookup_or_reserve(i < 100 ? i : 1000 * (w + 1) + i));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  cache.commit();
  std::set<std::uint32_t> slots;
  for (const auto& lookups : got) {
    for (const cache_lookup_t& lookup : lookups) slots.insert(lookup.slot);
  }
  // The 100 shared keys take one slot apiece however many workers ask, and 4 times 200 private
  // keys add 800. The sum of 900 is below the pending limit of 4096, so no lookup is refused.
  EXPECT_EQ(slots.size(), 100u + 4 * 200u);
  EXPECT_EQ(cache.committed_count(), 900u);
  for (std::uint64_t key = 0; key < 100; ++key)
    EXPECT_EQ(cache.lookup_or_reserve(key).slot, got[0][key].slot);
}

}  // namespace
}  // namespace imaging
