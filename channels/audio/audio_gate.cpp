#include "channels/audio/audio_gate.h"

namespace app {

namespace {

// A received packet as an item of its generation; every generation holds
// one item.
class audio_item_t : public base::sequenced_item_t {
 public:
  audio_item_t(const base::auto_acquire_t<tqnet::packet_t>& packet, std::uint8_t generation)
      : packet(packet), generation_(generation) {}
  std::uint8_t generation() const override { return generation_; }
  std::uint8_t generation_size() const override { return 1; }

  base::auto_acquire_t<tqnet::packet_t> packet;

 private:
  std::uint8_t generation_;
};

}  // namespace

audio_gate_t::audio_gate_t(i_packet_handler_host_t* channel, base::event_dispatcher_t* dispatcher,
                           base::wake_pipe_t* wake, session_audio_t* playback)
    : dispatch_component_t(dispatcher),
      channel_(channel),
      playback_(playback),
      queue_(dispatcher, wake, this) {}

audio_gate_t::~audio_gate_t() = default;

void audio_gate_t::on_start() {
  queue_.start();
  channel_->set_handler(frame_handler_t(this, &audio_gate_t::push_frame));
}

void audio_gate_t::on_stop() {
  channel_->remove_handler(frame_handler_t(this, &audio_gate_t::push_frame));
  queue_.stop();
}

void audio_gate_t::push(const base::auto_acquire_t<tqnet::packet_t>& packet,
                        std::uint8_t generation) {
  // A generation that never comes (a stream that began before this gate, or
  // a peer repeating numbers) would hold everything after it without bound.
  if (queue_.backlog() >= max_backlog) queue_.reset(generation);
  queue_.push(base::sequenced_item_ref_t(new audio_item_t(packet, generation)), true);
}

void audio_gate_t::push_frame(const base::auto_acquire_t<audio_data_packet_t>& packet) {
  if (packet) push(packet, packet->channel);
}

void audio_gate_t::push_control(const base::auto_acquire_t<feature_control_packet_t>& packet) {
  if (packet) push(packet, packet->channel);
}

void audio_gate_t::deliver(base::sequenced_queue_t*, const base::sequenced_item_ref_t& item) {
  const auto* entry = static_cast<const audio_item_t*>(item.get());
  if (const auto* control = dynamic_cast<const feature_control_packet_t*>(entry->packet.get())) {
    // In this order, so that flags 3 leave the stream paused.
    if (control->value & flag_start) paused_ = false;
    if (control->value & flag_resume) paused_ = false;
    if (control->value & flag_pause) paused_ = true;
    return;
  }
  const auto* frame = dynamic_cast<const audio_data_packet_t*>(entry->packet.get());
  if (frame == nullptr || paused_) return;
  playback_->on_packet(frame->data.data(), frame->data.size());
}

}  // namespace app
