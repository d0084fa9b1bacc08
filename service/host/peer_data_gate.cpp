#include "service/host/peer_data_gate.h"

namespace app {

bool peer_data_gate_t::forward(const envelope_ref_t& envelope) {
  if (!envelope) return false;
  const std::uint32_t size = envelope->payload.size();
  if (waiting_.empty() && process_.send(*envelope)) {
    follow_link();
    return true;
  }
  if (waiting_bytes_ + size > max_waiting_bytes) {
    follow_link();
    return false;
  }
  waiting_.push_back(envelope);
  waiting_bytes_ += size;
  if (!stream_held_) {
    stream_held_ = true;
    hold_stream_(true);
  }
  return true;
}

bool peer_data_gate_t::retry() {
  while (!waiting_.empty()) {
    if (!process_.send(*waiting_.front())) return true;
    waiting_bytes_ -= waiting_.front()->payload.size();
    waiting_.pop_front();
  }
  follow_link();
  return stream_held_;
}

void peer_data_gate_t::follow_link() {
  const std::uint32_t pending = process_.pending();
  if (!stream_held_ && pending > busy_bytes) {
    stream_held_ = true;
    hold_stream_(true);
  } else if (stream_held_ && waiting_.empty() && pending < free_bytes) {
    stream_held_ = false;
    hold_stream_(false);
  }
}

}  // namespace app
