#pragma once
// libopus behind two small classes: the encoder of captured 20 ms frames
// and the decoder of received ones. Failures to create throw
// base::construct_exception_t; coding errors are logged and answer false.

#include <cstdint>

#include "base/logging/logger.h"
#include "base/memory/blob.h"
#include "channels/audio/audio_format.h"

struct OpusEncoder;
struct OpusDecoder;

namespace app {

class opus_encoder_t {
 public:
  // Mode 1 codes for general audio, every other mode for speech.
  opus_encoder_t(std::int32_t mode, const audio_format_t& format);
  ~opus_encoder_t();
  opus_encoder_t(const opus_encoder_t&) = delete;
  opus_encoder_t& operator=(const opus_encoder_t&) = delete;

  // One Opus packet into `out`, at most the frame's size.
  bool encode(const pcm_frame_t& frame, base::auto_blob_t& out);
  // Quality 0..63 sets the bitrate linearly from 500 to 512000 bit/s; 64
  // and above are refused (false).
  bool set_quality(std::uint32_t quality);
  void set_auto_bitrate();
  // The bitrate as the encoder reports it.
  std::int32_t bitrate() const;
  std::int32_t mode() const { return mode_; }

  // (int)(q / 63 * 511500 in single precision) + 500.
  static std::int32_t bitrate_for_quality(std::uint32_t quality);

 private:
  base::logger_t logger_{"opus_encoder"};
  std::int32_t mode_;
  audio_format_t format_;
  OpusEncoder* encoder_ = nullptr;
};

class opus_decoder_t {
 public:
  explicit opus_decoder_t(const audio_format_t& format);
  ~opus_decoder_t();
  opus_decoder_t(const opus_decoder_t&) = delete;
  opus_decoder_t& operator=(const opus_decoder_t&) = delete;

  // Decodes one packet into `out` of exactly one 20 ms frame of the format.
  bool decode(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* out,
              std::uint32_t out_size);

  const audio_format_t& format() const { return format_; }

 private:
  base::logger_t logger_{"opus_decoder"};
  audio_format_t format_;
  std::uint32_t frame_ms_ = audio_frame_ms;
  OpusDecoder* decoder_ = nullptr;
};

}  // namespace app
