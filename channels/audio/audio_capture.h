#pragma once
// The controlled side's sound for every session that sends it: PCM pushed
// by the capture stream is framed, Opus-encoded and handed to the attached
// senders. The component runs while at least one sender is attached.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/dispatch/dispatch_component.h"
#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "base/sync/mutex.h"
#include "channels/audio/audio_format.h"
#include "channels/audio/audio_framer.h"
#include "channels/audio/opus_codec.h"

namespace app {

class i_audio_listener_t {
 public:
  virtual ~i_audio_listener_t() = default;
  // One encoded 20 ms frame; runs on the pushing thread.
  virtual void on_encoded(const base::auto_blob_t& packet) = 0;
};

class audio_capture_t : public base::dispatch_component_t, private i_audio_frame_sink_t {
 public:
  audio_capture_t(base::event_dispatcher_t* dispatcher, std::int32_t mode);
  ~audio_capture_t() override;

  // The first listener starts the component on the control thread, removing
  // the last stops it. Removal waits for a notification pass in progress.
  void add_listener(i_audio_listener_t* listener);
  void remove_listener(i_audio_listener_t* listener);

  // Whether a mode can be captured here.
  static bool capture_supported(std::int32_t mode);

  // Interleaved PCM in the component's format, from the capture stream.
  void push_pcm(const std::uint8_t* bytes, std::uint32_t length);
  void set_quality(std::uint32_t quality);
  void set_auto_bitrate();

  // For tests: whether framer and encoder exist.
  bool running();

 protected:
  void on_start() override;
  void on_stop() override;

 private:
  void on_frame(const pcm_frame_t& frame) override;

  base::logger_t logger_{"audio_capture"};
  std::int32_t mode_;
  audio_format_t format_;
  // Taken by pushes and by start and stop, which create and destroy the
  // pieces the pushes use.
  base::mutex_t pipeline_lock_;
  std::unique_ptr<audio_framer_t> framer_;
  std::unique_ptr<opus_encoder_t> encoder_;
  // Held for a whole notification pass.
  base::mutex_t listeners_lock_;
  std::vector<i_audio_listener_t*> listeners_;
};

}  // namespace app
