#include "channels/audio/audio_sender.h"

#include "protocol/peer/feature_packets.h"

namespace app {

audio_sender_t::audio_sender_t(i_packet_sink_t* channel, audio_capture_t* capture)
    : channel_(channel), capture_(capture) {
  capture_->add_listener(this);
}

audio_sender_t::~audio_sender_t() { capture_->remove_listener(this); }

void audio_sender_t::on_encoded(const base::auto_blob_t& packet) {
  const audio_data_packet_t frame(next_generation(), packet);
  channel_->send(frame, frame_queue, default_channel);
}

void audio_sender_t::send_start() {
  const feature_control_packet_t start(audio_stream_kind, next_generation(), flag_start);
  channel_->send(start, control_queue, default_channel);
}

}  // namespace app
