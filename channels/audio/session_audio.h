#pragma once
// The controlling side's playback of the peer's sound: received Opus frames
// are decoded into a queue of 20 ms PCM frames that the output pulls on its
// own thread. Playing starts once a reserve of 11 frames has built up; a
// pull that finds that many again cuts the backlog by seven frames.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/sync/mutex.h"
#include "channels/audio/audio_format.h"
#include "channels/audio/opus_codec.h"
#include "platform/audio/audio.h"

namespace app {

class session_audio_t : public base::dispatch_component_t {
 public:
  // Frames queued before the output starts pulling.
  static constexpr std::uint32_t start_frames = 11;
  // A pull finding this many queued drops `cut_frames` and plays the next.
  static constexpr std::uint32_t cut_at_frames = 11;
  static constexpr std::uint32_t cut_frames = 7;
  // A peer sending faster than the output pulls, or an output that never
  // started, must not grow the queue without bound: the oldest frame goes.
  static constexpr std::uint32_t max_frames = 50;

  // The output factory is not owned; null leaves playback silent.
  session_audio_t(platform::i_audio_playback_factory_t* output,
                  base::event_dispatcher_t* dispatcher, std::uint64_t value, std::int32_t mode);
  ~session_audio_t() override;

  // One received Opus packet; ignored while stopped.
  void on_packet(const std::uint8_t* bytes, std::uint32_t length);

  // The output's pull: one frame of `size` bytes in `format` into `buffer`.
  // True when the buffer was written; false for silence (nothing queued, or
  // a pull of another shape).
  bool fill(const audio_format_t& format, std::uint32_t size, std::uint8_t* buffer);

  std::uint32_t queued();
  // The owner's value, kept for it.
  std::uint64_t value() const { return value_; }
  bool playing();
  // Frames cut from a backlog so far.
  std::uint64_t dropped();

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  using frame_t = std::vector<std::uint8_t>;

  void play();

  base::logger_t logger_{"session_audio"};
  platform::i_audio_playback_factory_t* output_;
  std::uint64_t value_;
  std::int32_t mode_;
  audio_format_t format_;
  // Start, stop and the packets' path to the output; never taken by a pull.
  base::mutex_t control_lock_;
  std::unique_ptr<opus_decoder_t> decoder_;
  std::unique_ptr<platform::i_audio_playback_t> stream_;
  bool started_ = false;
  // The queue, shared with the output's thread.
  base::mutex_t queue_lock_;
  std::deque<frame_t> frames_;
  std::uint64_t dropped_ = 0;
};

}  // namespace app
