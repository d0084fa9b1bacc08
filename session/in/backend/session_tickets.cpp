#include "session/in/backend/session_tickets.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace app {

void session_tickets_t::expire(std::uint64_t now_ms) {
  std::erase_if(tickets_, [now_ms](const ticket_t& ticket) {
    return now_ms < ticket.issued_ms || now_ms - ticket.issued_ms >= lifetime_ms;
  });
}

bool session_tickets_t::announce(std::uint32_t session_id, const base::auto_blob_t& secret,
                                 std::uint64_t now_ms) {
  if (!secret.is_valid() || secret.size() != secret_size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  expire(now_ms);
  std::erase_if(tickets_,
                [session_id](const ticket_t& ticket) { return ticket.session_id == session_id; });
  if (tickets_.size() >= max_tickets) tickets_.erase(tickets_.begin());
  ticket_t ticket;
  ticket.session_id = session_id;
  std::memcpy(ticket.secret, secret.data(), secret_size);
  ticket.issued_ms = now_ms;
  tickets_.push_back(ticket);
  return true;
}

bool session_tickets_t::redeem(std::uint32_t session_id, const base::auto_blob_t& secret,
                               std::uint64_t now_ms) {
  if (!secret.is_valid() || secret.size() != secret_size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  expire(now_ms);
  for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
    if (it->session_id != session_id) continue;
    const bool same = CRYPTO_memcmp(it->secret, secret.data(), secret_size) == 0;
    if (same) {
      OPENSSL_cleanse(it->secret, secret_size);
      tickets_.erase(it);
    }
    return same;
  }
  return false;
}

std::size_t session_tickets_t::size() {
  std::lock_guard<std::mutex> guard(lock_);
  return tickets_.size();
}

}  // namespace app
