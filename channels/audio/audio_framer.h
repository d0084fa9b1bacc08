#pragma once
// Cuts pushed PCM into frames of a fixed duration. Every whole frame leaves
// after each push; at most four frames wait, and a push that would fill
// the ring to that limit is dropped whole.

#include <cstdint>
#include <vector>

#include "base/containers/ring_buffer.h"
#include "channels/audio/audio_format.h"

namespace app {

class i_audio_frame_sink_t {
 public:
  virtual ~i_audio_frame_sink_t() = default;
  // The frame's bytes live only for the call.
  virtual void on_frame(const pcm_frame_t& frame) = 0;
};

class audio_framer_t {
 public:
  static constexpr std::uint32_t limit_frames = 4;

  audio_framer_t(i_audio_frame_sink_t* sink, const audio_format_t& format, std::uint32_t frame_ms);

  // Caller's thread; the sink runs on it.
  void push(const std::uint8_t* bytes, std::uint32_t length);

  std::uint32_t frame_size() const { return frame_size_; }
  std::uint32_t limit() const { return limit_; }
  std::uint32_t buffered() const { return ring_.filled(); }

 private:
  i_audio_frame_sink_t* sink_;
  audio_format_t format_;
  std::uint32_t frame_size_;
  std::uint32_t limit_;
  base::ring_buffer_t ring_;
  std::vector<std::uint8_t> frame_;
};

}  // namespace app
