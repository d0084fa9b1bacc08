#pragma once
// Failed logins per requesting peer and whether a new request of that peer
// must still wait: 1, 10, 20, 60, 300 and 3600 seconds after the first to
// sixth failure, a day from the seventh on. A success forgets the peer. The
// clock is injected (monotonic microseconds), and the list keeps a bound:
// when full, the entry whose wait ran out longest ago goes first.
//
// No lock: its owner calls it from one thread (the service's fibers).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/logging/logger.h"
#include "base/strings/string.h"

namespace app {

// Who a failure is counted against: the client id the transport vouches
// for, else (client id 0) the address the connection came from.
struct backoff_peer_t {
  std::uint32_t client_id = 0;
  base::string_t address;

  static backoff_peer_t of(std::uint32_t vouched_id, const base::string_t& address) {
    return vouched_id != 0 ? backoff_peer_t{vouched_id, base::string_t()}
                           : backoff_peer_t{0, address};
  }
  base::string_t to_string() const;
  friend bool operator==(const backoff_peer_t& a, const backoff_peer_t& b) {
    return a.client_id == b.client_id && a.address == b.address;
  }
};

class login_backoff_t {
 public:
  // Monotonic microseconds.
  using clock_t = std::function<std::int64_t()>;

  static constexpr std::uint32_t delay_seconds[8] = {0, 1, 10, 20, 60, 300, 3600, 86400};
  static constexpr std::size_t default_max_entries = 4096;

  // What an outcome of a session host's incoming run means here.
  enum outcome_kind_t { outcome_neutral, outcome_failed, outcome_succeeded };
  // 2, 6 and 7 failed; 8 to 11 succeeded; any other changes nothing.
  static outcome_kind_t kind_of(std::uint32_t outcome);

  explicit login_backoff_t(clock_t clock = clock_t(),
                           std::size_t max_entries = default_max_entries);

  // Not succeeded: one more failure, counted from now. Succeeded: forgets the peer.
  void record(const backoff_peer_t& peer, bool succeeded);
  // The outcome rule over `record`.
  void record_outcome(const backoff_peer_t& peer, std::uint32_t outcome);
  // True (with a warning naming the wait and the seconds left) while the
  // peer's wait runs.
  bool is_blocked(const backoff_peer_t& peer);

  // Whole seconds still to wait; 0 when not blocked.
  std::uint32_t remaining_seconds(const backoff_peer_t& peer) const;
  std::uint32_t failures(const backoff_peer_t& peer) const;
  std::size_t size() const { return entries_.size(); }

  // Convenience for peers known by client id only.
  void record(std::uint32_t client_id, bool succeeded) { record(by_id(client_id), succeeded); }
  bool is_blocked(std::uint32_t client_id) { return is_blocked(by_id(client_id)); }

 private:
  struct entry_t {
    backoff_peer_t peer;
    std::uint32_t count = 0;
    std::int64_t last_failure_us = 0;
  };
  static backoff_peer_t by_id(std::uint32_t id) { return backoff_peer_t{id, base::string_t()}; }
  static std::uint32_t delay_of(std::uint32_t count);
  std::int64_t now() const;
  std::uint32_t elapsed_seconds(const entry_t& entry) const;
  const entry_t* find(const backoff_peer_t& peer) const;
  // Makes room for one more entry.
  void evict_one();

  base::logger_t log_;
  clock_t clock_;
  std::size_t max_entries_;
  std::vector<entry_t> entries_;
};

}  // namespace app
