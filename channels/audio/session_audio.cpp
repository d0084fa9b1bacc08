/*
 * Turns received packets into sound in two halves that meet at a bounded queue. The packet side
 * decodes under control_lock_ and appends under queue_lock_; the output's callback enters fill(),
 * which takes queue_lock_ alone. Once the reserve is there the packet side opens the output, which
 * then stays open through an empty queue until the component stops. Stopping drops the stream and
 * the decoder but leaves the queued frames.
 */
#include "channels/audio/session_audio.h"

#include <cstring>
#include <mutex>

#include "base/error/exception.h"

namespace app {

session_audio_t::session_audio_t(platform::i_audio_playback_factory_t* output,
                                 base::event_dispatcher_t* dispatcher, std::uint64_t value,
                                 std::int32_t mode)
    : dispatch_component_t(dispatcher), output_(output), value_(value), mode_(mode) {}

session_audio_t::~session_audio_t() = default;

void session_audio_t::on_start() {
  if (mode_ != 1 && mode_ != 2) logger_.explode("audio playback mode %d is unknown", mode_);
  audio_format_for_mode(mode_, format_);
  std::lock_guard<base::mutex_t> guard(control_lock_);
  // Without an output no decoder is made either, so on_packet() ignores its input and play() is
  // never reached with a null factory.
  if (output_ == nullptr) {
    logger_.error("no audio output");
    return;
  }
  try {
    decoder_ = std::make_unique<opus_decoder_t>(format_);
  } catch (const base::exception_t& e) {
    logger_.error("no audio decoder: %s", e.what());
  }
}

void session_audio_t::on_stop() {
  // A pull takes queue_lock_ and not this lock, so waiting for one while holding it cannot
  // deadlock.
  std::lock_guard<base::mutex_t> guard(control_lock_);
  // The stream's destructor waits for a pull in progress.
  stream_.reset();
  decoder_.reset();
  started_ = false;
}

void session_audio_t::on_packet(const std::uint8_t* bytes, std::uint32_t length) {
  std::lock_guard<base::mutex_t> guard(control_lock_);
  if (!decoder_) return;
  frame_t frame(format_.frame_bytes(audio_frame_ms));
  // A frame that does not decode plays as silence, keeping the timing.
  if (!decoder_->decode(bytes, length, frame.data(), static_cast<std::uint32_t>(frame.size()))) {
    std::fill(frame.begin(), frame.end(), std::uint8_t{0});
  }
  std::size_t n = 0;
  {
    std::lock_guard<base::mutex_t> queue_guard(queue_lock_);
    // With 50 queued the oldest goes before the new one is added, so the size never passes 50.
    if (frames_.size() >= max_frames) {
      frames_.pop_front();
      ++dropped_;
    }
    frames_.push_back(std::move(frame));
    n = frames_.size();
  }
  if (n >= start_frames && !started_) {
    logger_.info("audio reserve of %zu frames built up, playing", n);
    // Set before the attempt, so an output that fails to start is not tried again on the next
    // packet; a stop clears it.
    started_ = true;
    play();
  }
}

void session_audio_t::play() {
  const platform::audio_format_t format{format_.sample_rate,
                                        static_cast<std::uint16_t>(format_.channels),
                                        static_cast<std::uint16_t>(format_.bits)};
  // The callback keeps its own copy of the format the stream was opened with, for fill() to
  // compare.
  const audio_format_t requested = format_;
  stream_ = output_->start(format, [this, requested](std::int16_t* samples, std::size_t frames) {
    const std::uint32_t size =
        static_cast<std::uint32_t>(frames * requested.channels * (requested.bits / 8));
    return fill(requested, size, reinterpret_cast<std::uint8_t*>(samples));
  });
  if (!stream_) logger_.error("the audio output did not start");
}

bool session_audio_t::fill(const audio_format_t& format, std::uint32_t size, std::uint8_t* buffer) {
  frame_t frame;
  {
    std::lock_guard<base::mutex_t> guard(queue_lock_);
    if (frames_.empty()) return false;
    // With 11 queued, seven go, the eighth is played and three stay.
    if (frames_.size() >= cut_at_frames) {
      frames_.erase(frames_.begin(), frames_.begin() + cut_frames);
      dropped_ += cut_frames;
    }
    // Moved out under the lock, so the copy into the output's buffer does not hold up the packet
    // side.
    frame = std::move(frames_.front());
    frames_.pop_front();
  }
  // A pull of another shape gets silence rather than whatever its buffer held.
  if (!format.same_layout(format_) || size != frame.size()) return false;
  std::memcpy(buffer, frame.data(), size);
  return true;
}

std::uint32_t session_audio_t::queued() {
  std::lock_guard<base::mutex_t> guard(queue_lock_);
  return static_cast<std::uint32_t>(frames_.size());
}

bool session_audio_t::playing() {
  std::lock_guard<base::mutex_t> guard(control_lock_);
  // started_ is also true after an output failed to start, so the stream is checked too.
  return started_ && stream_ != nullptr;
}

std::uint64_t session_audio_t::dropped() {
  std::lock_guard<base::mutex_t> guard(queue_lock_);
  return dropped_;
}

}  // namespace app
