#pragma once
// The audio source of screen recordings, which the incoming session builds
// when sound is switched on in a screen-recording session and which the
// screen-recording packets switch for recording audio and microphone.
//
// This platform captures nothing for recordings: the source is silent. It
// is built and destroyed like a real one, and every operation is safe to
// call, so no path that reaches it ends the process.

#include <memory>

#include "base/logging/logger.h"
#include "base/memory/acquirable.h"
#include "protocol/service/screen_recording_packets.h"

namespace app {

// The platform's part of the source; here it holds only its logger.
class recording_audio_impl_t {
 public:
  recording_audio_impl_t();
  virtual ~recording_audio_impl_t();
  recording_audio_impl_t(const recording_audio_impl_t&) = delete;
  recording_audio_impl_t& operator=(const recording_audio_impl_t&) = delete;

 private:
  base::logger_t logger_;
};

class recording_audio_t {
 public:
  // The incoming session passes its packet channel, the application object
  // that owns it and the configuration provider; a silent source needs none
  // of them.
  template <typename channel_t, typename owner_t, typename provider_t>
  recording_audio_t(channel_t&, owner_t&, provider_t&)
      : recording_audio_t(std::make_unique<recording_audio_impl_t>()) {}
  // Uses the given platform part (null: none).
  explicit recording_audio_t(std::unique_ptr<recording_audio_impl_t> implementation);
  virtual ~recording_audio_t();
  recording_audio_t(const recording_audio_t&) = delete;
  recording_audio_t& operator=(const recording_audio_t&) = delete;

  void start() {}
  // Kinds 9 to 12; the packet is neither read nor released.
  void on_recording_packet(base::auto_acquire_t<screen_recording_packet_t>&) {}
  void resync() {}

  recording_audio_impl_t* implementation() const { return implementation_; }

 private:
  base::logger_t logger_;
  recording_audio_impl_t* implementation_ = nullptr;
};

}  // namespace app
