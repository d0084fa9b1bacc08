#pragma once
// Which opened announcements the engine takes: every message at most once
// within a while, and one its sender stamped only within a window of this
// machine's clock. A datagram captured on the LAN and sent again (after
// its host has gone, say) brings nothing back. Messages without a stamp
// (the unstamped form of the datagram) are still taken once each.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "base/memory/blob.h"

namespace app {

class discovery_replay_guard_t {
 public:
  enum verdict_t { fresh = 0, replayed = 1, stale = 2 };
  // At most this many messages are remembered; the oldest go first.
  static constexpr std::size_t max_remembered = 8192;

  explicit discovery_replay_guard_t(std::int64_t window_ms) : window_ms_(window_ms) {}

  // `digest` names the whole message, `sent_ms` is its sender's stamp when
  // it has one, `now_ms` this machine's wall clock; a fresh message is
  // remembered.
  verdict_t admit(const base::auto_blob_t& digest, std::optional<std::int64_t> sent_ms,
                  std::int64_t now_ms);
  std::size_t remembered() const { return seen_.size(); }

 private:
  void forget_until(std::int64_t now_ms);

  std::int64_t window_ms_;
  std::set<std::string> seen_;
  // In arrival order, with the time each may be forgotten.
  std::deque<std::pair<std::int64_t, std::string>> order_;
};

}  // namespace app
