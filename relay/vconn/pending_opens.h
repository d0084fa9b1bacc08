#pragma once
// The open requests of a peer or a relay that the local listener has not
// answered yet, by request id. Bounded: an entry expires once the opener
// has stopped waiting for it, and when the table is full the oldest entry
// makes room, so a peer that floods requests cannot grow it.

#include <cstdint>

#include "base/containers/list.h"
#include "base/memory/acquirable.h"
#include "base/time/deadline.h"

namespace tqnet {

template <class P>
class pending_opens_t {
 public:
  using packet_ref_t = base::auto_acquire_t<P>;
  // The opener's own wait for its reply.
  static constexpr std::uint32_t default_lifetime_ms = 57500;
  static constexpr std::uint32_t default_capacity = 64;

  // Replaces the packet of an entry with that id, or appends one.
  void store(std::uint32_t id, const packet_ref_t& packet) {
    drop_expired();
    for (entry_t& entry : entries_) {
      if (entry.id == id) {
        entry.packet = packet;
        entry.expires = base::deadline_t::starting_now(lifetime_ms_);
        return;
      }
    }
    while (entries_.count() >= capacity_ && !entries_.empty()) entries_.pop_front();
    entries_.push_back(entry_t{id, packet, base::deadline_t::starting_now(lifetime_ms_)});
  }
  // The packet of that id, still stored; empty when there is none.
  packet_ref_t find(std::uint32_t id) {
    drop_expired();
    for (entry_t& entry : entries_)
      if (entry.id == id) return entry.packet;
    return packet_ref_t();
  }
  // The packet of that id, removed from the table.
  packet_ref_t take(std::uint32_t id) {
    drop_expired();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id == id) {
        packet_ref_t packet = it->packet;
        entries_.erase(it);
        return packet;
      }
    }
    return packet_ref_t();
  }
  // Whether a stored packet satisfies `match`.
  template <class F>
  bool any(const F& match) {
    drop_expired();
    for (entry_t& entry : entries_)
      if (match(*entry.packet)) return true;
    return false;
  }
  void clear() { entries_.clear(); }
  std::uint32_t count() const { return entries_.count(); }
  void set_limits(std::uint32_t lifetime_ms, std::uint32_t capacity) {
    lifetime_ms_ = lifetime_ms;
    capacity_ = capacity == 0 ? 1 : capacity;
  }

 private:
  struct entry_t {
    std::uint32_t id = 0;
    packet_ref_t packet;
    base::deadline_t expires;
  };
  void drop_expired() {
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto current = it;
      ++it;
      if (current->expires.passed()) entries_.erase(current);
    }
  }

  base::data::list_t<entry_t> entries_;
  std::uint32_t lifetime_ms_ = default_lifetime_ms;
  std::uint32_t capacity_ = default_capacity;
};

}  // namespace tqnet
