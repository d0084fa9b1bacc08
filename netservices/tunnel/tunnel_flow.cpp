#include "netservices/tunnel/tunnel_flow.h"

#include <algorithm>

namespace app {

tunnel_flow_t::verdict_t tunnel_flow_t::on_data(std::uint32_t sequence, const std::uint8_t* bytes,
                                                std::size_t size) {
  if (ended_) return verdict_t::ok;
  // The first number may be anything; then one by one.
  if (first_seen_ && sequence != expected_) return verdict_t::gap;
  first_seen_ = true;
  expected_ = sequence + 1;
  if (peer_ == peer_t::unknown) {
    peer_ = size == 0 ? peer_t::credit : peer_t::plain;
    settle();
    if (size == 0) return verdict_t::ok;
  }
  if (size == 0) {
    // A credit back; never more than was sent.
    if (peer_ == peer_t::credit) credited_ = std::min(credited_ + limits_.credit_quantum, sent_);
    return verdict_t::ok;
  }
  if (peer_ == peer_t::credit && peer_closes_ != 0) return verdict_t::late;
  if (pending_size() + size > limits_.write_bound) return verdict_t::overrun;
  pending_.append(reinterpret_cast<const char*>(bytes), size);
  return verdict_t::ok;
}

bool tunnel_flow_t::on_close() {
  if (ended_) return true;
  ++peer_closes_;
  if (peer_ == peer_t::unknown) {
    // No opening packet came first: a plain peer, or a connect that failed.
    peer_ = peer_t::plain;
    local_ended_ = true;  // a held end of file needs no close back
  }
  if (peer_ == peer_t::plain) {
    draining_ = true;
    return false;
  }
  if (peer_closes_ >= 2) ended_ = true;
  return ended_;
}

void tunnel_flow_t::peer_silent() {
  if (peer_ != peer_t::unknown) return;
  peer_ = peer_t::plain;
  settle();
}

void tunnel_flow_t::settle() {
  if (local_eof_ && !local_ended_) end_local_direction();
}

void tunnel_flow_t::end_local_direction() {
  local_ended_ = true;
  closes_wanted_ = std::max<std::uint32_t>(closes_wanted_, 1);
  // Plain: the one close ends both directions; what waits is written first.
  if (peer_ == peer_t::plain) draining_ = true;
}

void tunnel_flow_t::on_local_eof() {
  local_eof_ = true;
  // Held while the peer's form is unknown: a plain peer would take the
  // half-close for the end.
  if (peer_ != peer_t::unknown) settle();
}

void tunnel_flow_t::taken(std::size_t size) {
  size = std::min(size, pending_size());
  pending_at_ += size;
  written_ += size;
  if (pending_at_ == pending_.size()) {
    pending_.clear();
    pending_at_ = 0;
  } else if (pending_at_ > pending_.size() / 2) {
    pending_.erase(0, pending_at_);
    pending_at_ = 0;
  }
  // Credits only while the peer may still send.
  if (peer_ != peer_t::credit || peer_closes_ != 0 || ended_) return;
  while (written_ >= (credits_given_ + 1) * limits_.credit_quantum) {
    ++credits_given_;
    ++credits_due_;
  }
}

bool tunnel_flow_t::shut_write_due() {
  if (shut_ || ended_ || peer_ != peer_t::credit || peer_closes_ == 0 || pending_size() != 0) {
    return false;
  }
  shut_ = true;
  return true;
}

bool tunnel_flow_t::may_read(bool room) const {
  if (!room || local_eof_ || ended_ || draining_) return false;
  return peer_ == peer_t::plain || in_flight() < limits_.window;
}

void tunnel_flow_t::abort() {
  if (ended_) return;
  ended_ = true;
  // Two closes end a peer of the credit form (and an unknown one) at once;
  // a plain peer that closed first needs none.
  if (peer_ != peer_t::plain) {
    closes_wanted_ = 2;
  } else if (peer_closes_ == 0) {
    closes_wanted_ = std::max<std::uint32_t>(closes_wanted_, 1);
  }
}

std::uint32_t tunnel_flow_t::take_credits() {
  const std::uint32_t due = ended_ ? 0 : credits_due_;
  credits_due_ = 0;
  return due;
}

std::uint32_t tunnel_flow_t::take_closes() {
  const std::uint32_t due = closes_wanted_ - std::min(closes_sent_, closes_wanted_);
  closes_sent_ = std::max(closes_sent_, closes_wanted_);
  return due;
}

bool tunnel_flow_t::done() const {
  if (ended_) return true;
  if (pending_size() != 0) return false;
  if (draining_) return true;
  return peer_ == peer_t::credit && peer_closes_ != 0 && local_ended_;
}

}  // namespace app
