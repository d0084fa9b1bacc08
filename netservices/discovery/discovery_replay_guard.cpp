#include "netservices/discovery/discovery_replay_guard.h"

namespace app {

void discovery_replay_guard_t::forget_until(std::int64_t now_ms) {
  while (!order_.empty() && (order_.front().first <= now_ms || order_.size() > max_remembered)) {
    seen_.erase(order_.front().second);
    order_.pop_front();
  }
}

discovery_replay_guard_t::verdict_t discovery_replay_guard_t::admit(
    const base::auto_blob_t& digest, std::optional<std::int64_t> sent_ms, std::int64_t now_ms) {
  forget_until(now_ms);
  if (sent_ms && (*sent_ms < now_ms - window_ms_ || *sent_ms > now_ms + window_ms_)) return stale;
  std::string key(reinterpret_cast<const char*>(digest.data()), digest.size());
  if (seen_.count(key) != 0) return replayed;
  // A stamped message stays acceptable until its stamp leaves the window,
  // at most two windows after it arrived; an unstamped one is held as long.
  seen_.insert(key);
  order_.emplace_back(now_ms + 2 * window_ms_, std::move(key));
  forget_until(now_ms);
  return fresh;
}

}  // namespace app
