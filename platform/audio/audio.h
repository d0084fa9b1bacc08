#pragma once
// Sound of the machine for sessions: the system's output captured as
// interleaved signed 16-bit PCM at 48 kHz in pushes of any size, playback
// pulled in 20 ms frames, and the mute switch of the default output.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct audio_format_t {
  std::uint32_t sample_rate = 48000;
  std::uint16_t channels = 2;
  // Signed, little-endian.
  std::uint16_t bits = 16;
  std::size_t bytes_per_frame() const { return std::size_t{channels} * bits / 8; }
  // Sample frames in 20 ms.
  std::size_t frames_per_20ms() const { return sample_rate / 50; }
};

class i_audio_capture_sink_t {
 public:
  virtual ~i_audio_capture_sink_t() = default;
  // Interleaved samples in the capture's format; any size, whole sample frames.
  virtual void on_audio_frame(const std::uint8_t* pcm, std::size_t bytes) = 0;
  // The stream has ended (the sound server went away or refused it).
  virtual void on_stream_stopped(const std::string& why) = 0;
};

class i_audio_capture_t {
 public:
  // Stops; no sink call runs after the destructor returns.
  virtual ~i_audio_capture_t() = default;
};

// Records the default output's monitor on the PulseAudio server (PULSE_SERVER
// or the user's), as 48 kHz stereo s16; null with `problem` set when the
// stream does not start.
std::unique_ptr<i_audio_capture_t> start_pulse_audio_capture(i_audio_capture_sink_t& sink,
                                                             std::string& problem);

// Playback pulls one 20 ms frame at a time: `pull` fills frames_per_20ms()
// sample frames and answers false when it has nothing (silence is played).
using audio_pull_t = std::function<bool(std::int16_t* samples, std::size_t frames)>;

class i_audio_playback_t {
 public:
  // Stops; `pull` is not called after the destructor returns.
  virtual ~i_audio_playback_t() = default;
};

class i_audio_playback_factory_t {
 public:
  virtual ~i_audio_playback_factory_t() = default;
  virtual std::unique_ptr<i_audio_playback_t> start(const audio_format_t& format,
                                                    audio_pull_t pull) = 0;
};

// Playback streams on the PulseAudio server (PULSE_SERVER or the user's),
// into `device` (a sink name) or the default sink when empty; pulls run on
// the server connection's thread. A stream that does not start is null.
std::unique_ptr<i_audio_playback_factory_t> make_pulse_audio_playback(
    const std::string& device = "");

// The default output device's mute switch.
class i_audio_output_t {
 public:
  virtual ~i_audio_output_t() = default;
  // None when it cannot be read.
  virtual std::optional<bool> muted() = 0;
  virtual bool set_muted(bool muted) = 0;
};

// The default sink of the PulseAudio server; a fresh connection per call.
std::unique_ptr<i_audio_output_t> make_pulse_audio_output();

}  // namespace platform
