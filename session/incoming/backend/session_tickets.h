#pragma once
// The sessions the service announced to the backend, each with its secret:
// a session link is served only when it presents the ticket of one of
// them, and every ticket serves one link. Few and short-lived, so a flood
// of announcements cannot grow the table. A ticket's secret is wiped when
// it is used, expires, is replaced or gives way, and with the table.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/memory/blob.h"

namespace app {

class session_tickets_t {
 public:
  static constexpr std::size_t max_tickets = 16;
  static constexpr std::uint64_t lifetime_ms = 60000;
  static constexpr std::size_t secret_size = 32;

  session_tickets_t() = default;
  ~session_tickets_t();
  session_tickets_t(const session_tickets_t&) = delete;
  session_tickets_t& operator=(const session_tickets_t&) = delete;

  // False for a secret of another size. The oldest goes when full; a
  // second announcement of the same session replaces the first.
  bool announce(std::uint32_t session_id, const base::auto_blob_t& secret, std::uint64_t now_ms);
  // True once for an announced, unexpired session with that very secret.
  bool redeem(std::uint32_t session_id, const base::auto_blob_t& secret, std::uint64_t now_ms);
  // Waits at most `wait_ms` until `session_id` is announced (true when it
  // is). The service announces on its own link before it sends the ticket
  // on the session's, but another thread may still be reading the first.
  bool wait_for_announcement(std::uint32_t session_id, std::uint32_t wait_ms);
  std::size_t size();
  // Whether any slot, in use or not, still holds these bytes (for tests).
  bool holds_bytes_of(const base::auto_blob_t& secret);

 private:
  struct ticket_t {
    bool used = false;
    std::uint32_t session_id = 0;
    std::uint8_t secret[secret_size] = {};
    std::uint64_t issued_ms = 0;
    // Announcement order: the lowest gives way first.
    std::uint64_t order = 0;
  };
  static void drop(ticket_t& ticket);
  void expire(std::uint64_t now_ms);
  bool is_announced(std::uint32_t session_id) const;

  std::mutex lock_;
  std::condition_variable announced_;
  std::array<ticket_t, max_tickets> tickets_{};
  std::uint64_t next_order_ = 0;
};

}  // namespace app
