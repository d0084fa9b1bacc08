#include "service/security/login_backoff.h"

#include <algorithm>

#include "base/time/clock.h"

namespace app {

base::string_t backoff_peer_t::to_string() const {
  if (client_id != 0) return base::string_t::format("%u", client_id);
  return base::string_t::format("unverified peer at %s", address.c_str());
}

login_backoff_t::outcome_kind_t login_backoff_t::kind_of(std::uint32_t outcome) {
  if (outcome == 2 || outcome == 6 || outcome == 7) return outcome_failed;
  if (outcome >= 8 && outcome <= 11) return outcome_succeeded;
  return outcome_neutral;
}

login_backoff_t::login_backoff_t(clock_t clock, std::size_t max_entries)
    : log_("login_backoff"),
      clock_(std::move(clock)),
      max_entries_(std::max<std::size_t>(max_entries, 1)) {}

std::int64_t login_backoff_t::now() const { return clock_ ? clock_() : base::stopwatch_t::now(); }

std::uint32_t login_backoff_t::delay_of(std::uint32_t count) {
  return delay_seconds[std::min<std::uint32_t>(count, 7)];
}

std::uint32_t login_backoff_t::elapsed_seconds(const entry_t& entry) const {
  const std::int64_t elapsed = now() - entry.last_failure_us;
  if (elapsed <= 0) return 0;
  // Truncated to whole seconds: 1.9 s counts as 1.
  return static_cast<std::uint32_t>(
      std::min<std::int64_t>(elapsed / 1000000, std::int64_t{0xffffffff}));
}

const login_backoff_t::entry_t* login_backoff_t::find(const backoff_peer_t& peer) const {
  for (const entry_t& entry : entries_) {
    if (entry.peer == peer) return &entry;
  }
  return nullptr;
}

void login_backoff_t::evict_one() {
  // The one whose wait ended longest ago, else the one whose wait ends first.
  auto victim = entries_.begin();
  std::int64_t victim_end = 0;
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    const std::int64_t end = it->last_failure_us + std::int64_t{delay_of(it->count)} * 1000000;
    if (it == entries_.begin() || end < victim_end) {
      victim = it;
      victim_end = end;
    }
  }
  log_.info("List full; forgetting %s", victim->peer.to_string().c_str());
  entries_.erase(victim);
}

void login_backoff_t::record(const backoff_peer_t& peer, bool succeeded) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const entry_t& entry) { return entry.peer == peer; });
  if (succeeded) {
    if (it != entries_.end()) entries_.erase(it);
    return;
  }
  if (it == entries_.end()) {
    if (entries_.size() >= max_entries_) evict_one();
    entries_.push_back(entry_t{peer, 0, 0});
    it = entries_.end() - 1;
  }
  if (it->count != 0xffffffff) ++it->count;
  it->last_failure_us = now();
}

void login_backoff_t::record_outcome(const backoff_peer_t& peer, std::uint32_t outcome) {
  switch (kind_of(outcome)) {
    case outcome_failed:
      record(peer, false);
      return;
    case outcome_succeeded:
      record(peer, true);
      return;
    case outcome_neutral:
      return;
  }
}

std::uint32_t login_backoff_t::remaining_seconds(const backoff_peer_t& peer) const {
  const entry_t* entry = find(peer);
  if (entry == nullptr) return 0;
  const std::uint32_t delay = delay_of(entry->count);
  const std::uint32_t elapsed = elapsed_seconds(*entry);
  return elapsed < delay ? delay - elapsed : 0;
}

std::uint32_t login_backoff_t::failures(const backoff_peer_t& peer) const {
  const entry_t* entry = find(peer);
  return entry == nullptr ? 0 : entry->count;
}

bool login_backoff_t::is_blocked(const backoff_peer_t& peer) {
  const entry_t* entry = find(peer);
  if (entry == nullptr) return false;
  const std::uint32_t remaining = remaining_seconds(peer);
  if (remaining == 0) return false;
  log_.warning("%s failed %u logins: waits %u s, %u s left", peer.to_string().c_str(), entry->count,
               delay_of(entry->count), remaining);
  return true;
}

}  // namespace app
