#pragma once
// VP8 streams of 64 x 64 tiles over libvpx: three 8-bit 4:2:0 planes
// (luma 64 x 64, two chroma planes 32 x 32, rows back to back) in, one
// record out: a big-endian u32 length and the frame as libvpx made it.
// Each instance is one stream opened at its first frame; an encoder and its
// peer's decoder must see the same frames in the same order.

#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstdint>

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "base/memory/byte_buffer.h"

namespace imaging {

inline constexpr std::uint32_t vp8_quality_limit = 63;

class vp8_encoder_t {
 public:
  // Quality 0 (coarsest) to 63; higher values count as 63.
  explicit vp8_encoder_t(std::uint32_t quality);
  ~vp8_encoder_t();
  vp8_encoder_t(const vp8_encoder_t&) = delete;
  vp8_encoder_t& operator=(const vp8_encoder_t&) = delete;

  void set_quality(std::uint32_t quality);
  // Appends one record to `out`, or nothing when libvpx gives no frame.
  void encode_tile(const std::uint8_t* luma, const std::uint8_t* chroma1,
                   const std::uint8_t* chroma2, base::byte_buffer_t& out, bool fastest);

  std::uint32_t min_quantizer() const { return config_.rc_min_quantizer; }
  std::int32_t frame_count() const { return frame_count_; }

 private:
  base::logger_t log_;
  bool initialised_ = false;
  vpx_codec_ctx_t codec_{};
  vpx_codec_enc_cfg_t config_{};
  std::int32_t frame_count_ = 0;
};

// A record that claims more bytes than its buffer holds, or a key frame
// whose header gives another picture size than 64 x 64.
class vp8_record_exception_t : public base::exception_t {
 public:
  explicit vp8_record_exception_t(const base::string_t& message) : base::exception_t(message) {}
};

class vp8_decoder_t {
 public:
  vp8_decoder_t();
  ~vp8_decoder_t();
  vp8_decoder_t(const vp8_decoder_t&) = delete;
  vp8_decoder_t& operator=(const vp8_decoder_t&) = delete;

  // Decodes the record at the start of `in` and consumes it. A frame that
  // decodes to no picture leaves the planes as they were (and returns
  // false). A record longer than the buffer, or a key frame of another size
  // than a tile (checked before libvpx sees it), throws and consumes nothing.
  bool decode_tile(base::byte_buffer_t& in, std::uint8_t* luma, std::uint8_t* chroma1,
                   std::uint8_t* chroma2);

 private:
  base::logger_t log_;
  bool initialised_ = false;
  vpx_codec_ctx_t codec_{};
};

}  // namespace imaging
