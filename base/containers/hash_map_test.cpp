/*
 * Tests hash_map_t: bucket growth, listing order, lookup, replacement, erasing, copying and
 * moving. Many tests fill a map with keys that key_of makes from running numbers, so each value
 * can be checked against its key. The listing order is compared with order_model_t, a second
 * implementation on vectors that applies the same linking and growth rules. Expected bucket counts
 * follow from a start of 5, doubling once entries outnumber buckets, and copies sized by their
 * entry count.
 */
#include "base/containers/hash_map.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <utility>
#include <vector>

namespace base::data {
namespace {

std::string key_of(int i) { return "key." + std::to_string(i); }

// The listing order as the growth rules predict it: new entries at the head
// of their chain, and on doubling every node re-linked, bucket by bucket
// and each chain from its head, at the head of its new chain.
class order_model_t {
 public:
  order_model_t() : buckets_(5) {}
  void insert(const std::string& key) {
    // The front of each vector stands for the head of the chain.
    buckets_[bucket(key, buckets_.size())].insert(buckets_[bucket(key, buckets_.size())].begin(),
                                                  key);
    ++size_;
    // Growth is checked after the new key is linked, so that key is re-linked too. The sixth key
    // makes 6 entries against 5 buckets and leads to 10.
    if (buckets_.size() < size_) {
      std::vector<std::vector<std::string>> grown(buckets_.size() * 2);
      for (const auto& chain : buckets_) {
        for (const auto& k : chain) {
          auto& head = grown[bucket(k, grown.size())];
          // Inserting at the front turns around keys that stay together: a chain x, y whose keys
          // share a new bucket becomes y, x.
          head.insert(head.begin(), k);
        }
      }
      buckets_.swap(grown);
    }
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> out;
    for (const auto& chain : buckets_) out.insert(out.end(), chain.begin(), chain.end());
    return out;
  }

 private:
  static size_t bucket(const std::string& key, size_t n) {
    // Must use the same hash and seed as hash_key, or the predicted order means nothing.
    return XXH32(key.data(), key.size(), 19) % n;
  }
  std::vector<std::vector<std::string>> buckets_;
  size_t size_ = 0;
};

template <class V>
std::vector<std::string> listed_keys(const hash_map_t<V>& map) {
  std::vector<std::string> out;
  // c_str() ends at the first zero byte, which is enough for the keys listed here.
  for (const auto& entry : map) out.push_back(entry.key.c_str());
  return out;
}

TEST(hash_map, starts_with_5_buckets_and_doubles_at_load_factor_1) {
  hash_map_t<int> map;
  EXPECT_EQ(map.bucket_count(), 5u);
  struct step_t {
    int entries;
    uint32_t buckets;
  };
  // Each row continues from the one before. A full map stays as it is, 10 entries in 10 buckets,
  // and only the next entry doubles it: 6 gives 10, 11 gives 20, 21 gives 40.
  const step_t steps[] = {{5, 5}, {6, 10}, {10, 10}, {11, 20}, {21, 40}};
  int inserted = 0;
  for (const auto& step : steps) {
    while (inserted < step.entries) {
      EXPECT_TRUE(map.insert(key_of(inserted).c_str(), inserted));
      ++inserted;
    }
    EXPECT_EQ(map.bucket_count(), step.buckets) << step.entries << " entries";
    EXPECT_EQ(map.size(), static_cast<uint32_t>(step.entries));
  }
  for (int i = 0; i < inserted; ++i) {
    int value = -1;
    EXPECT_TRUE(map.get(key_of(i).c_str(), value));
    EXPECT_EQ(value, i);
  }
}

TEST(hash_map, listing_order_follows_head_insertion_and_rehash_by_bucket) {
  hash_map_t<int> map;
  order_model_t model;
  for (int i = 0; i < 50; ++i) {
    map.insert(key_of(i).c_str(), i);
    model.insert(key_of(i));
    // Comparing after each insert covers the growth steps at 6, 11, 21 and 41 entries as well as
    // the plain inserts between them.
    ASSERT_EQ(listed_keys(map), model.listed()) << "after " << i + 1 << " entries";
  }
}

TEST(hash_map, set_replaces_or_adds_and_insert_keeps_the_old_value) {
  hash_map_t<std::string> map;
  EXPECT_EQ(map.set("a", "1"), "1");
  EXPECT_EQ(map.set("a", "2"), "2");
  EXPECT_EQ(map.size(), 1u);
  EXPECT_FALSE(map.insert("a", "3"));
  EXPECT_TRUE(map.insert("b", "4"));
  std::string value;
  EXPECT_TRUE(map.get("a", value));
  EXPECT_EQ(value, "2");
  EXPECT_EQ(map.size(), 2u);

  map.set("a", "5") += "!";  // the stored value is given back
  EXPECT_EQ(*map.find("a"), "5!");
}

TEST(hash_map, moving_set_exchanges_the_old_value_out) {
  hash_map_t<std::string> map;
  map.set("k", std::string("old"));
  std::string replacement = "new";
  // The key exists, so set swaps the stored value with the argument. For an absent key the
  // argument would be moved into a new entry instead.
  map.set("k", std::move(replacement));
  EXPECT_EQ(*map.find("k"), "new");
  EXPECT_EQ(replacement, "old");  // NOLINT: the exchange is the point
}

TEST(hash_map, get_of_an_absent_key_leaves_the_out_value_alone) {
  hash_map_t<int> map;
  map.set("present", 1);
  int value = 42;
  EXPECT_FALSE(map.get("absent", value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(map.find("absent"), nullptr);
  EXPECT_FALSE(map.contains("absent"));
  EXPECT_TRUE(map.contains("present"));
}

TEST(hash_map, keys_compare_by_length_and_every_byte) {
  hash_map_t<int> map;
  // The explicit length keeps the bytes after the zero. A comparison that stopped at the zero
  // would take this key, the next one and the plain "a" for the same key.
  const string_t ab0(string_t::native, "a\0b", 3);
  const string_t ac0(string_t::native, "a\0c", 3);
  const string_t a("a");
  EXPECT_TRUE(map.insert(ab0, 1));
  EXPECT_TRUE(map.insert(ac0, 2));
  EXPECT_TRUE(map.insert(a, 3));
  EXPECT_TRUE(map.insert("", 4));
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(*map.find(ab0), 1);
  EXPECT_EQ(*map.find(ac0), 2);
  EXPECT_EQ(*map.find(a), 3);
  EXPECT_EQ(*map.find(""), 4);
}

TEST(hash_map, erase_removes_one_entry_and_never_shrinks) {
  hash_map_t<int> map;
  for (int i = 0; i < 12; ++i) map.insert(key_of(i).c_str(), i);
  // The eleventh entry outgrew 10 buckets, which gives 20.
  ASSERT_EQ(map.bucket_count(), 20u);
  // Erases the six even keys. The odd ones must stay reachable even where they shared a chain with
  // an erased node.
  for (int i = 0; i < 12; i += 2) EXPECT_TRUE(map.erase(key_of(i).c_str()));
  EXPECT_FALSE(map.erase(key_of(0).c_str()));
  EXPECT_FALSE(map.erase("never"));
  EXPECT_EQ(map.size(), 6u);
  EXPECT_EQ(map.bucket_count(), 20u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(map.contains(key_of(i).c_str()), i % 2 == 1) << i;
}

TEST(hash_map, reserve_only_grows) {
  hash_map_t<int> map;
  for (int i = 0; i < 4; ++i) map.insert(key_of(i).c_str(), i);
  // A request below the current 5 buckets is ignored.
  map.reserve(3);
  EXPECT_EQ(map.bucket_count(), 5u);
  map.reserve(64);
  EXPECT_EQ(map.bucket_count(), 64u);
  // Each node was re-linked by its hash modulo 64, so a node left in its old position could no
  // longer be found.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(map.contains(key_of(i).c_str()));
}

TEST(hash_map, copy_assignment_rebuilds_with_as_many_buckets_as_entries) {
  hash_map_t<int> source;
  for (int i = 0; i < 7; ++i) source.insert(key_of(i).c_str(), i);
  ASSERT_EQ(source.bucket_count(), 10u);

  hash_map_t<int> target;
  target.insert("stale", 0);
  target = source;
  // The copy reserves one bucket per entry, not the source's 10, and seven entries in 7 buckets
  // don't trigger growth.
  EXPECT_EQ(target.bucket_count(), 7u);
  EXPECT_EQ(target.size(), 7u);
  EXPECT_FALSE(target.contains("stale"));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(*target.find(key_of(i).c_str()), i);

  hash_map_t<int> empty;
  target = empty;
  // A copy reserves at least one bucket, even from an empty source.
  EXPECT_EQ(target.bucket_count(), 1u);
  EXPECT_TRUE(target.empty());
  target.insert("x", 1);
  target.insert("y", 2);
  // The first entry fills the single bucket to load factor 1, and the second exceeds it and
  // doubles the count to 2.
  EXPECT_EQ(target.bucket_count(), 2u);

  const hash_map_t<int> copy(source);
  EXPECT_EQ(copy.size(), 7u);
  source.set(key_of(0).c_str(), 100);
  EXPECT_EQ(*copy.find(key_of(0).c_str()), 0);  // independent entries
}

TEST(hash_map, a_cleared_or_moved_from_map_is_usable_again) {
  hash_map_t<std::string> map;
  map.set("a", "1");
  map.clear();
  EXPECT_EQ(map.bucket_count(), 0u);
  EXPECT_TRUE(map.empty());
  // Without buckets, lookup and erase return early; otherwise they would take the hash modulo 0.
  EXPECT_FALSE(map.contains("a"));
  EXPECT_FALSE(map.erase("a"));
  // Iterators compare by entry only. With no buckets to search, begin() holds a null entry just
  // like end().
  EXPECT_EQ(map.begin(), map.end());
  map.set("b", "2");
  // The first insert into a map without buckets reserves the initial 5 again.
  EXPECT_EQ(map.bucket_count(), 5u);
  EXPECT_EQ(*map.find("b"), "2");

  hash_map_t<std::string> moved(std::move(map));
  EXPECT_EQ(*moved.find("b"), "2");
  // The move constructor swaps with a map that has no buckets yet, so the source ends up in the
  // same state as after clear().
  EXPECT_EQ(map.bucket_count(), 0u);  // NOLINT: checking the moved-from state
  map.insert("c", "3");
  EXPECT_EQ(*map.find("c"), "3");
}

TEST(hash_map, iteration_visits_every_entry_once_and_values_can_change) {
  hash_map_t<int> map;
  for (int i = 0; i < 30; ++i) map.insert(key_of(i).c_str(), i);
  int sum = 0;
  for (auto& entry : map) {
    sum += entry.value;
    entry.value = -1;
  }
  // The values 0 to 29 add up to 435. Each visit overwrites its value with -1, so a skipped or
  // repeated entry would lower the sum.
  EXPECT_EQ(sum, 29 * 30 / 2);
  for (const auto& entry : map) EXPECT_EQ(entry.value, -1) << entry.key;
}

}  // namespace
}  // namespace base::data
