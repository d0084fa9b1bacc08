#pragma once
// Peers a client watches (0x1b kinds 1 to 4) and the watcher fiber that
// asks the relay about them: first 1 s after it starts, then 5 s after the
// end of each pass. One list and one watcher per client link, so no client
// sees the answers another asked for.

#include <cstdint>
#include <functional>
#include <vector>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "net/address/net_address.h"
#include "net/packets/peer_info.h"

namespace app {

struct peer_watch_t {
  std::uint32_t client_id = 0;
  std::uint32_t mode = 0;  // 0 plain, 1 wake-up
  std::uint32_t count = 0;
  base::auto_blob_t correlation;
};

class peer_watch_list_t {
 public:
  // One entry per (client id, mode); a repeat counts up.
  void add(std::uint32_t client_id, std::uint32_t mode, const base::auto_blob_t& correlation);
  // Counts the first match down, removing it at 1; nothing without a match.
  void remove(std::uint32_t client_id, std::uint32_t mode);
  bool empty() const { return entries_.empty(); }
  const std::vector<peer_watch_t>& entries() const { return entries_; }

 private:
  std::vector<peer_watch_t> entries_;
};

// What the watcher asks of the relay connection (waiting operations).
class i_peer_relay_t {
 public:
  virtual ~i_peer_relay_t() = default;
  virtual result_t request_peer_info(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                                     const base::auto_blob_t& correlation) = 0;
  virtual result_t request_wake(std::uint32_t client_id) = 0;
};

inline constexpr std::uint32_t watcher_first_pass_ms = 1000;
inline constexpr std::uint32_t watcher_pass_interval_ms = 5000;

// An online peer that can be woken through another client (0x10) and is
// not online itself (0x01).
inline bool wants_wake(const tqnet::peer_info_t& peer) {
  return (peer.flags & 0x10u) != 0 && (peer.flags & 0x01u) == 0;
}

using peer_answer_sink_t = std::function<void(
    const result_t& result, const tqnet::peer_info_t& peer, const tqnet::net_address_t& address)>;

// The watcher's body, on its own fiber. Its owner sets `stop` before it
// posts the quit, since a relay request that waits may take the quit.
void run_peer_watcher(peer_watch_list_t& list, i_peer_relay_t& relay,
                      const peer_answer_sink_t& answer, const bool& stop, base::logger_t& log);

// One pass over a copy of the list (the list may change while a request
// waits); ends early once `stop` is set.
void run_watch_pass(peer_watch_list_t& list, i_peer_relay_t& relay,
                    const peer_answer_sink_t& answer, const bool& stop);

}  // namespace app
