#pragma once
// The sessions the service announced to the backend, each with its secret:
// a session link is served only when it presents the ticket of one of
// them, and every ticket serves one link. Few and short-lived, so a flood
// of announcements cannot grow the table.

#include <cstdint>
#include <mutex>
#include <vector>

#include "base/memory/blob.h"

namespace app {

class session_tickets_t {
 public:
  static constexpr std::size_t max_tickets = 16;
  static constexpr std::uint64_t lifetime_ms = 60000;
  static constexpr std::size_t secret_size = 32;

  // False for a secret of another size. The oldest goes when full; a
  // second announcement of the same session replaces the first.
  bool announce(std::uint32_t session_id, const base::auto_blob_t& secret, std::uint64_t now_ms);
  // True once for an announced, unexpired session with that very secret.
  bool redeem(std::uint32_t session_id, const base::auto_blob_t& secret, std::uint64_t now_ms);
  std::size_t size();

 private:
  struct ticket_t {
    std::uint32_t session_id = 0;
    std::uint8_t secret[secret_size] = {};
    std::uint64_t issued_ms = 0;
  };
  void expire(std::uint64_t now_ms);

  std::mutex lock_;
  std::vector<ticket_t> tickets_;
};

}  // namespace app
