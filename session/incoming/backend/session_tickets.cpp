#include "session/incoming/backend/session_tickets.h"

#include <openssl/crypto.h>

#include <chrono>
#include <cstring>

namespace app {

session_tickets_t::~session_tickets_t() {
  for (ticket_t& ticket : tickets_) drop(ticket);
}

void session_tickets_t::drop(ticket_t& ticket) {
  OPENSSL_cleanse(ticket.secret, secret_size);
  ticket = ticket_t();
}

void session_tickets_t::expire(std::uint64_t now_ms) {
  for (ticket_t& ticket : tickets_) {
    if (ticket.used && (now_ms < ticket.issued_ms || now_ms - ticket.issued_ms >= lifetime_ms)) {
      drop(ticket);
    }
  }
}

bool session_tickets_t::announce(std::uint32_t session_id, const base::auto_blob_t& secret,
                                 std::uint64_t now_ms) {
  if (!secret.is_valid() || secret.size() != secret_size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  expire(now_ms);
  ticket_t* slot = nullptr;
  for (ticket_t& ticket : tickets_) {
    if (ticket.used && ticket.session_id == session_id) drop(ticket);
  }
  for (ticket_t& ticket : tickets_) {
    if (!ticket.used) {
      slot = &ticket;
      break;
    }
    if (slot == nullptr || ticket.order < slot->order) slot = &ticket;
  }
  drop(*slot);
  slot->used = true;
  slot->session_id = session_id;
  std::memcpy(slot->secret, secret.data(), secret_size);
  slot->issued_ms = now_ms;
  slot->order = next_order_++;
  announced_.notify_all();
  return true;
}

bool session_tickets_t::is_announced(std::uint32_t session_id) const {
  for (const ticket_t& ticket : tickets_) {
    if (ticket.used && ticket.session_id == session_id) return true;
  }
  return false;
}

bool session_tickets_t::wait_for_announcement(std::uint32_t session_id, std::uint32_t wait_ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return announced_.wait_for(guard, std::chrono::milliseconds(wait_ms),
                             [&] { return is_announced(session_id); });
}

bool session_tickets_t::redeem(std::uint32_t session_id, const base::auto_blob_t& secret,
                               std::uint64_t now_ms) {
  if (!secret.is_valid() || secret.size() != secret_size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  expire(now_ms);
  for (ticket_t& ticket : tickets_) {
    if (!ticket.used || ticket.session_id != session_id) continue;
    const bool same = CRYPTO_memcmp(ticket.secret, secret.data(), secret_size) == 0;
    if (same) drop(ticket);
    return same;
  }
  return false;
}

std::size_t session_tickets_t::size() {
  std::lock_guard<std::mutex> guard(lock_);
  std::size_t count = 0;
  for (const ticket_t& ticket : tickets_) count += ticket.used ? 1 : 0;
  return count;
}

bool session_tickets_t::holds_bytes_of(const base::auto_blob_t& secret) {
  if (!secret.is_valid() || secret.size() != secret_size) return false;
  std::lock_guard<std::mutex> guard(lock_);
  for (const ticket_t& ticket : tickets_) {
    if (CRYPTO_memcmp(ticket.secret, secret.data(), secret_size) == 0) return true;
  }
  return false;
}

}  // namespace app
