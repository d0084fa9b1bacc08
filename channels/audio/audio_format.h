#pragma once
// The PCM format of session audio and the frames cut from it.

#include <cstdint>

namespace app {

struct audio_format_t {
  enum sample_type_t : std::uint32_t { float32 = 1, signed_int = 2 };

  std::uint32_t sample_type = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  std::uint32_t sample_rate = 0;

  // Bytes of `ms` milliseconds, in this order of integer arithmetic.
  std::uint32_t frame_bytes(std::uint32_t ms) const {
    return sample_rate * ms * channels * (bits / 8) / 1000;
  }
  bool same_layout(const audio_format_t& other) const {
    return channels == other.channels && bits == other.bits && sample_rate == other.sample_rate;
  }
};

// Session audio moves in frames of this length.
inline constexpr std::uint32_t audio_frame_ms = 20;

// Mode 1 and 3, 4: stereo; mode 2: mono; all signed 16-bit at 48 kHz. False
// for any other mode.
bool audio_format_for_mode(std::int32_t mode, audio_format_t& format);

// One frame as the framer hands it on; the bytes are only borrowed.
struct pcm_frame_t {
  const audio_format_t* format = nullptr;
  std::uint32_t size = 0;
  const std::uint8_t* bytes = nullptr;
};

}  // namespace app
