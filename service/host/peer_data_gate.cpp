#include "service/host/peer_data_gate.h"

namespace app {

bool peer_data_gate_t::forward(const envelope_ref_t& envelope) {
  if (!envelope) return false;
  const std::uint32_t size = envelope->payload.size();
  if (waiting_.empty() && process_.send(*envelope)) {
    accepted_bytes_ += size + envelope_overhead;
    note_slice(*envelope);
    follow_link();
    return true;
  }
  if (waiting_bytes_ + size > max_waiting_bytes) {
    follow_link();
    return false;
  }
  waiting_.push_back(envelope);
  waiting_bytes_ += size;
  accepted_bytes_ += size + envelope_overhead;
  note_slice(*envelope);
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

void peer_data_gate_t::note_slice(const channel_envelope_packet_t& envelope) {
  if (envelope.payload.size() < 3) return;
  const std::uint8_t* head = envelope.payload.peek(3);
  if (head[0] != tile_slice_id) return;
  if (!in_frame_ || head[1] != frame_) {
    in_frame_ = true;
    frame_ = head[1];
    slices_seen_ = 0;
  }
  if (++slices_seen_ < head[2]) return;
  in_frame_ = false;
  frame_end_ = accepted_bytes_;
}

void peer_data_gate_t::follow_link() {
  const std::uint32_t pending = process_.pending();
  const std::uint64_t held_here = waiting_bytes_ + waiting_.size() * envelope_overhead + pending;
  const std::uint64_t taken = accepted_bytes_ > held_here ? accepted_bytes_ - held_here : 0;
  const bool frames_taken = taken >= frame_end_;
  // Only the peer's next frame counts as behind: other data (sound,
  // pointer) after a frame is no reason to hold the picture.
  const bool frame_waits = !frames_taken && in_frame_;
  if (!stream_held_ && (pending > busy_bytes || frame_waits)) {
    stream_held_ = true;
    hold_stream_(true);
  } else if (stream_held_ && waiting_.empty() && pending < free_bytes && frames_taken) {
    stream_held_ = false;
    hold_stream_(false);
  }
}

}  // namespace app
