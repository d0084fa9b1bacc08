#pragma once
// The encoder's mirror of one of the peer's plane stores: content key to the
// slot in which the peer keeps that plane. New keys of a frame are reserved
// while its slices are coded in parallel and committed once the frame is
// complete; with every slot in use the least recently used one is reused.

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace imaging {

struct cache_lookup_t {
  // The peer lacks the plane: send it, and the peer keeps it in `slot`.
  bool send = true;
  std::uint32_t slot = 0;
  // False when no slot could be reserved this frame: send the plane, but
  // nothing may refer to it later (the slot holds another key).
  bool stored = true;
};

class tile_cache_t {
 public:
  static constexpr std::uint32_t default_capacity = 65536;
  static constexpr std::uint32_t default_pending = 4096;

  // At most `capacity` slots; at most `pending_capacity` new keys per frame
  // (never more than the slots).
  explicit tile_cache_t(std::uint32_t capacity = default_capacity,
                        std::uint32_t pending_capacity = default_pending);

  // Only committed keys count.
  bool contains(std::uint64_t key) const;
  cache_lookup_t lookup_or_reserve(std::uint64_t key);
  // Every reserved key becomes committed, in the order of reservation.
  void commit();
  // Moves a committed key's slot to another key; false when old is absent.
  bool rekey(std::uint64_t old_key, std::uint64_t new_key);

  std::uint32_t committed_count() const;
  std::uint32_t capacity() const { return capacity_; }

 private:
  struct committed_t {
    std::uint32_t slot = 0;
    bool in_lru = false;
    std::list<std::uint64_t>::iterator lru;
  };
  struct pending_t {
    std::uint64_t key = 0;
    std::uint32_t slot = 0;
    bool evicts = false;
    std::uint64_t evicted_key = 0;
  };

  bool rekey_locked(std::uint64_t old_key, std::uint64_t new_key);

  mutable std::mutex mutex_;
  std::uint32_t capacity_;
  std::uint32_t pending_capacity_;
  std::unordered_map<std::uint64_t, committed_t> committed_;
  // Least recently used first.
  std::list<std::uint64_t> lru_;
  std::unordered_map<std::uint64_t, std::uint32_t> pending_index_;
  std::vector<pending_t> pending_;
  std::uint32_t next_slot_ = 0;
};

}  // namespace imaging
