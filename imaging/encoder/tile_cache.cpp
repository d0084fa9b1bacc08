/*
 * Maps content keys to slots under one mutex. A lookup either finds a committed key and refreshes
 * its place in lru_, or queues a new key in pending_ with an unused slot or that of the oldest
 * key. An evicted key stays in committed_ but leaves lru_, so until the commit it can be neither
 * found nor evicted again. Committing then hands its entry to the new key and puts that key at the
 * recent end of lru_.
 */
#include "imaging/encoder/tile_cache.h"

#include <algorithm>

#include "base/logging/logger.h"

namespace imaging {

tile_cache_t::tile_cache_t(std::uint32_t capacity, std::uint32_t pending_capacity)
    : capacity_(std::max<std::uint32_t>(1, capacity)),
      pending_capacity_(std::min(pending_capacity, capacity_)) {}

bool tile_cache_t::contains(std::uint64_t key) const {
  std::lock_guard lock(mutex_);
  const auto found = committed_.find(key);
  return found != committed_.end() && found->second.in_lru;
}

cache_lookup_t tile_cache_t::lookup_or_reserve(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  // An entry out of the LRU list gives its slot to another key this frame;
  // the peer's slot will no longer hold its plane.
  if (auto found = committed_.find(key); found != committed_.end() && found->second.in_lru) {
    committed_t& entry = found->second;
    lru_.splice(lru_.end(), lru_, entry.lru);
    return {false, entry.slot, true};
  }
  if (auto found = pending_index_.find(key); found != pending_index_.end()) {
    return {true, pending_[found->second].slot, true};
  }
  // Without a free or evictable slot, a slot handed out now would hold two
  // keys at once on the peer.
  const bool slot_free = next_slot_ < capacity_;
  // This test comes before any change, so a refused key leaves the queue, the list and next_slot_
  // as they were.
  if (pending_.size() >= pending_capacity_ || (!slot_free && lru_.empty())) {
    base::logger_t("tile_cache").error("no slot left for a new plane in this frame");
    return {true, 0, false};
  }
  pending_t entry;
  entry.key = key;
  if (slot_free) {
    entry.slot = next_slot_++;
  } else {
    const std::uint64_t victim = lru_.front();
    committed_t& evicted = committed_.at(victim);
    lru_.pop_front();
    evicted.in_lru = false;
    entry.slot = evicted.slot;
    entry.evicts = true;
    entry.evicted_key = victim;
  }
  // The index is the position the following push_back will fill, so the two lines must keep this
  // order.
  pending_index_.emplace(key, static_cast<std::uint32_t>(pending_.size()));
  pending_.push_back(entry);
  return {true, entry.slot, true};
}

void tile_cache_t::commit() {
  std::lock_guard lock(mutex_);
  for (const pending_t& entry : pending_) {
    // Order matters when a key is evicted and reserved again in one frame. With key 1 in slot 0
    // and key 2 in slot 1, reserving 3 and then 1 gives rekey(1, 3) and rekey(2, 1). The reverse
    // order would drop the entry of key 1 before 3 could take it over.
    if (entry.evicts && !rekey_locked(entry.evicted_key, entry.key)) continue;
    committed_t& committed = committed_[entry.key];
    if (!entry.evicts) {
      if (committed.in_lru) lru_.erase(committed.lru);
      committed = committed_t{entry.slot, false, {}};
    }
    committed.lru = lru_.insert(lru_.end(), entry.key);
    committed.in_lru = true;
  }
  pending_.clear();
  pending_index_.clear();
}

bool tile_cache_t::rekey(std::uint64_t old_key, std::uint64_t new_key) {
  std::lock_guard lock(mutex_);
  return rekey_locked(old_key, new_key);
}

// The caller must hold mutex_; commit calls this with the lock already taken, and std::mutex can't
// be locked twice by one thread.
bool tile_cache_t::rekey_locked(std::uint64_t old_key, std::uint64_t new_key) {
  auto found = committed_.find(old_key);
  if (found == committed_.end()) return false;
  if (old_key == new_key) return true;
  // A new key already committed loses its old slot's entry.
  if (auto other = committed_.find(new_key); other != committed_.end()) {
    if (other->second.in_lru) lru_.erase(other->second.lru);
    committed_.erase(other);
    found = committed_.find(old_key);
  }
  committed_t entry = found->second;
  committed_.erase(found);
  // The list node is renamed in place, so the new key inherits the old one's age and the stored
  // iterator stays valid. For an evicted entry the iterator points to no node and must not be
  // used.
  if (entry.in_lru) *entry.lru = new_key;
  committed_.emplace(new_key, entry);
  return true;
}

std::uint32_t tile_cache_t::committed_count() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint32_t>(committed_.size());
}

}  // namespace imaging
