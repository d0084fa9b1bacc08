#pragma once
// Connections shared by several virtual connections, one list per kind
// (relay servers by name, direct connections by address, managed ones by
// fingerprint). Each entry counts its users and stamps its last use; the
// clean-up drops entries that are idle long enough or closed for good.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/time/time_values.h"
#include "relay/vconn/packet_conn.h"

namespace tqnet {

using packet_conn_ref_t = base::auto_acquire_t<packet_conn_t>;

template <class key_t>
class conn_registry_t {
 public:
  struct entry_t {
    key_t key;
    std::uint32_t uses = 0;
    packet_conn_ref_t connection;
    std::uint64_t last_use_us = 0;
  };
  using clock_fn_t = std::function<std::uint64_t()>;

  explicit conn_registry_t(clock_fn_t clock = base::wall_clock_us) : clock_(std::move(clock)) {}

  // The first entry of `key` with one use more, or a new entry with one
  // use built by `make` (empty when it gives nothing).
  packet_conn_ref_t get(const key_t& key, const std::function<packet_conn_ref_t()>& make) {
    for (entry_t& entry : entries_) {
      if (entry.key == key) {
        entry.last_use_us = clock_();
        ++entry.uses;
        return entry.connection;
      }
    }
    packet_conn_ref_t made = make();
    if (made) entries_.push_back({key, 1, made, clock_()});
    return made;
  }
  // Accepted connections nobody uses yet, at most this many: peers open
  // them at will, and each holds a socket until the clean-up.
  static constexpr std::size_t max_unused = 64;

  // An entry without users (an accepted connection). At the bound the
  // unused entry used longest ago makes room.
  void add_unused(const key_t& key, const packet_conn_ref_t& connection) {
    std::vector<entry_t> dropped;
    for (;;) {
      auto oldest = entries_.end();
      std::size_t unused = 0;
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->uses != 0) continue;
        ++unused;
        if (oldest == entries_.end() || it->last_use_us < oldest->last_use_us) oldest = it;
      }
      if (unused < max_unused) break;
      dropped.push_back(std::move(*oldest));
      entries_.erase(oldest);
    }
    entries_.push_back({key, 0, connection, clock_()});
  }
  // One use more of a listed connection; empty when it is not listed.
  packet_conn_ref_t acquire(const packet_conn_t* connection) {
    for (entry_t& entry : entries_) {
      if (entry.connection.get() == connection) {
        entry.last_use_us = clock_();
        ++entry.uses;
        return entry.connection;
      }
    }
    return packet_conn_ref_t();
  }
  // False when not listed. `now_unused` is set when the count reached 0
  // with this release (a count already 0 stays so and sets nothing).
  bool release(const packet_conn_t* connection, bool& now_unused) {
    now_unused = false;
    for (entry_t& entry : entries_) {
      if (entry.connection.get() != connection) continue;
      if (entry.uses == 0) return true;
      if (--entry.uses == 0) {
        entry.last_use_us = clock_();
        now_unused = true;
      }
      return true;
    }
    return false;
  }
  // Drops entries unused since `idle_us` or closed for good; the count.
  // The dropped entries leave the list before they are released: a last
  // release joins the connection's actor, and other fibers may use the list
  // meanwhile.
  std::uint32_t cleanup(std::uint64_t idle_us) {
    const std::uint64_t now = clock_();
    const std::uint64_t limit = now > idle_us ? now - idle_us : 0;
    std::vector<entry_t> dropped;
    std::vector<entry_t> kept;
    for (entry_t& entry : entries_) {
      const bool drop = (entry.uses == 0 && entry.last_use_us <= limit) ||
                        entry.connection->state() == packet_conn_t::state_closed;
      (drop ? dropped : kept).push_back(std::move(entry));
    }
    entries_ = std::move(kept);
    return static_cast<std::uint32_t>(dropped.size());
  }
  // Stops every connection and empties the list; the number that had users.
  // The list is emptied first, for the same reason as above.
  std::uint32_t stop_all() {
    std::vector<entry_t> stopping = std::move(entries_);
    entries_.clear();
    std::uint32_t used = 0;
    for (entry_t& entry : stopping) {
      if (entry.uses) ++used;
      entry.connection->join();
    }
    return used;
  }
  const entry_t* find(const packet_conn_t* connection) const {
    for (const entry_t& entry : entries_)
      if (entry.connection.get() == connection) return &entry;
    return nullptr;
  }
  const std::vector<entry_t>& entries() const { return entries_; }

 private:
  clock_fn_t clock_;
  std::vector<entry_t> entries_;
};

}  // namespace tqnet
