#include "imaging/cursor/cursor_cache.h"

#include <algorithm>

namespace imaging {

bool cursor_send_cache_t::send(const cursor_ref_t& cursor) {
  if (!cursor) return false;
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    const auto at = std::find(ids_.begin(), ids_.end(), cursor->id());
    if (at != ids_.end()) {
      ids_.splice(ids_.begin(), ids_, at);
      known = true;
    } else {
      if (ids_.size() >= cursor_cache_entries) ids_.pop_back();
      ids_.push_front(cursor->id());
    }
  }
  if (!known) {
    if (cursor->has_flag(cursor_has_picture)) cursor->compress_picture();
    if (cursor->has_flag(cursor_has_mask)) cursor->compress_mask();
  }
  return sink_(cursor);
}

bool cursor_cache_t::receive(const cursor_ref_t& cursor) {
  if (!cursor) return false;
  if (!cursor->has_flag(cursor_has_picture)) {
    sink_(cursor);
    return true;
  }
  if (cursor->has_deflated_mask() && !cursor->decompress_mask()) return false;
  const std::uint32_t id = cursor->id();
  if (!cursor->has_deflated_picture()) {
    cursor_ref_t cached;
    {
      std::lock_guard lock(mutex_);
      const auto at = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const entry_t& e) { return e.id == id; });
      if (at != entries_.end()) {
        entries_.splice(entries_.begin(), entries_, at);
        cached = at->cursor;
      }
    }
    if (!cached) {
      logger_.error("Cursor %08x without picture is not in the cache.", id);
      return false;
    }
    sink_(cached);
    return true;
  }
  if (!cursor->decompress_picture()) return false;
  {
    std::lock_guard lock(mutex_);
    const auto at = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const entry_t& e) { return e.id == id; });
    if (at != entries_.end()) {
      entries_.splice(entries_.begin(), entries_, at);
    } else {
      if (entries_.size() >= cursor_cache_entries) entries_.pop_back();
      entries_.push_front({id, cursor});
    }
  }
  sink_(cursor);
  return true;
}

void cursor_cache_t::clear_cache() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t cursor_cache_t::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace imaging
