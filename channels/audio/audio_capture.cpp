#include "channels/audio/audio_capture.h"

#include <algorithm>
#include <mutex>

#include "base/error/exception.h"

namespace app {

audio_capture_t::audio_capture_t(base::event_dispatcher_t* dispatcher, std::int32_t mode)
    : dispatch_component_t(dispatcher), mode_(mode) {}

audio_capture_t::~audio_capture_t() = default;

bool audio_capture_t::capture_supported(std::int32_t mode) { return mode >= 1 && mode <= 3; }

void audio_capture_t::add_listener(i_audio_listener_t* listener) {
  bool first = false;
  {
    std::lock_guard<base::mutex_t> guard(listeners_lock_);
    if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) return;
    listeners_.push_back(listener);
    first = listeners_.size() == 1;
  }
  if (first) start_async();
}

void audio_capture_t::remove_listener(i_audio_listener_t* listener) {
  bool last = false;
  {
    std::lock_guard<base::mutex_t> guard(listeners_lock_);
    auto at = std::find(listeners_.begin(), listeners_.end(), listener);
    if (at == listeners_.end()) return;
    listeners_.erase(at);
    last = listeners_.empty();
  }
  if (last) stop_async();
}

void audio_capture_t::on_start() {
  if (!audio_format_for_mode(mode_, format_)) logger_.explode("audio mode %d is unknown", mode_);
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  if (!framer_) {
    try {
      framer_ = std::make_unique<audio_framer_t>(static_cast<i_audio_frame_sink_t*>(this), format_,
                                                 audio_frame_ms);
    } catch (const base::exception_t& e) {
      logger_.error("no audio framer: %s", e.what());
      return;
    }
  }
  try {
    encoder_ = std::make_unique<opus_encoder_t>(mode_, format_);
  } catch (const base::exception_t& e) {
    logger_.error("no audio encoder: %s", e.what());
  }
}

void audio_capture_t::on_stop() {
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  framer_.reset();
  encoder_.reset();
}

bool audio_capture_t::running() {
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  return framer_ && encoder_;
}

void audio_capture_t::push_pcm(const std::uint8_t* bytes, std::uint32_t length) {
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  // Without an encoder nothing could be sent, so nothing is framed.
  if (framer_ && encoder_) framer_->push(bytes, length);
}

void audio_capture_t::set_quality(std::uint32_t quality) {
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  if (encoder_) encoder_->set_quality(quality);
}

void audio_capture_t::set_auto_bitrate() {
  std::lock_guard<base::mutex_t> guard(pipeline_lock_);
  if (encoder_) encoder_->set_auto_bitrate();
}

void audio_capture_t::on_frame(const pcm_frame_t& frame) {
  base::auto_blob_t packet;
  if (!encoder_->encode(frame, packet)) return;
  std::lock_guard<base::mutex_t> guard(listeners_lock_);
  for (i_audio_listener_t* listener : listeners_) listener->on_encoded(packet);
}

}  // namespace app
