/*
 * Keeps a tally per peer of the messages and bytes still queued, and refuses a message that would
 * pass either bound. admit charges a message, taken gives its room back and end_drops closes a run
 * of refusals; the latter two erase a tally that holds neither messages nor refusals.
 */
#include "rpc/net/apartment/peer_backlog.h"

namespace quiver_impl {

bool peer_backlog_t::admit(std::uint64_t peer, std::size_t bytes) {
  tally_t& tally = peers_[peer];
  // Comparing with the room left avoids a sum that could overflow. The subtraction cannot wrap, as
  // admitted bytes stay within the bound: with 100 allowed and 60 held, 41 is refused and 40 fits.
  if (tally.messages >= max_messages_ || bytes > max_bytes_ - tally.bytes) {
    ++tally.dropped;
    return false;
  }
  ++tally.messages;
  tally.bytes += bytes;
  return true;
}

void peer_backlog_t::taken(std::uint64_t peer, std::size_t bytes) {
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return;
  tally_t& tally = it->second;
  if (tally.messages > 0) --tally.messages;
  tally.bytes -= bytes < tally.bytes ? bytes : tally.bytes;
  forget_if_idle(it);
}

std::uint32_t peer_backlog_t::dropped(std::uint64_t peer) const {
  const auto it = peers_.find(peer);
  return it == peers_.end() ? 0 : it->second.dropped;
}

std::uint32_t peer_backlog_t::end_drops(std::uint64_t peer) {
  const auto it = peers_.find(peer);
  if (it == peers_.end()) return 0;
  const std::uint32_t count = it->second.dropped;
  it->second.dropped = 0;
  forget_if_idle(it);
  return count;
}

void peer_backlog_t::forget_if_idle(std::map<std::uint64_t, tally_t>::iterator it) {
  if (it->second.messages == 0 && it->second.dropped == 0) peers_.erase(it);
}

}  // namespace quiver_impl
