#include "channels/recording/stream_resequencer.h"

#include "base/memory/byte_buffer.h"
#include "channels/recording/recorded_packets.h"

namespace app {

stream_resequencer_t::stream_resequencer_t(std::uint8_t kind, std::int32_t mode,
                                           i_ordered_packet_sink_t* sink)
    : sink_(sink), kind_(kind), mode_(mode) {
  register_stream_control(registry_);
}

void stream_resequencer_t::start_waiting() {
  if (mode_ == mode_off) mode_ = mode_waiting;
}

void stream_resequencer_t::continue_after_restart() {
  if (mode_ == mode_pass) base_ = static_cast<std::uint8_t>(~last_);
}

void stream_resequencer_t::set_mode(std::int32_t mode) {
  mode_ = mode;
  if (mode == mode_off) queue_.clear();
}

void stream_resequencer_t::process(const std::uint8_t* bytes, std::uint32_t length) {
  if (mode_ == mode_off || length == 0 || !registry_.has_factory(bytes[0])) return;
  base::auto_acquire_t<tqnet::packet_t> packet = parse_packet(registry_, bytes, length);
  if (!packet) return;
  const std::int32_t control_kind = control_kind_of(*packet);
  const bool other_kind = control_kind >= 0 && control_kind != kind_;
  if (mode_ == mode_waiting) {
    if (control_kind == kind_ && (control_value_of(*packet) & stream_reset_flag) != 0) {
      mode_ = mode_pass;
      base_ = static_cast<std::uint8_t>(sequence_of(*packet) + 1);
      std::deque<base::auto_acquire_t<tqnet::packet_t>> waiting;
      waiting.swap(queue_);
      for (auto& queued : waiting) {
        if (static_cast<std::int8_t>(sequence_of(*queued) - base_) >= 0) deliver(*queued);
      }
      return;
    }
    if (control_kind >= 0 || !has_sequence(*packet)) return;
    if (queue_.size() >= max_queued) queue_.pop_front();
    queue_.push_back(packet);
    return;
  }
  if (!has_sequence(*packet)) {
    sink_->on_data(bytes, length);
    return;
  }
  if (!other_kind) deliver(*packet);
}

void stream_resequencer_t::deliver(tqnet::packet_t& packet) {
  last_ = static_cast<std::uint8_t>(sequence_of(packet) - base_);
  set_sequence(packet, last_);
  base::byte_buffer_t buffer;
  const std::uint32_t n = serialize_packet(registry_, packet, buffer);
  sink_->on_data(buffer.peek(n), n);
}

}  // namespace app
