#include "channels/audio/audio_framer.h"

namespace app {

audio_framer_t::audio_framer_t(i_audio_frame_sink_t* sink, const audio_format_t& format,
                               std::uint32_t frame_ms)
    : sink_(sink),
      format_(format),
      frame_size_(format.frame_bytes(frame_ms)),
      limit_(limit_frames * frame_size_),
      frame_(frame_size_) {
  ring_.reserve(limit_);
}

void audio_framer_t::push(const std::uint8_t* bytes, std::uint32_t length) {
  if (frame_size_ == 0) return;
  if (length > 0 && std::uint64_t{length} + ring_.filled() < limit_) ring_.write(bytes, length);
  // Bounded by the limit: at most four frames wait.
  while (ring_.filled() >= frame_size_) {
    ring_.read(frame_.data(), frame_size_);
    sink_->on_frame({&format_, frame_size_, frame_.data()});
  }
}

}  // namespace app
