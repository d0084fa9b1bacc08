/*
 * Wraps libopus for 16-bit PCM of one or two channels. Both constructors check the layout first
 * and throw on a bad one, so a built object holds a live codec state that its destructor frees.
 * Encoding caps the packet at the size of the PCM and trims the buffer to the real length;
 * decoding fills precisely one frame. Codec states carry history from one frame to the next, so a
 * stream needs its own encoder and decoder, fed in order.
 */
#include "channels/audio/opus_codec.h"

#include <opus.h>

#include <cstring>

#include "base/error/exception.h"

namespace app {

namespace {

// These are the rates libopus takes at its interface; 44100, for one, is refused before the
// library is called.
bool opus_rate(std::uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// 16-bit signed interleaved PCM is the only layout the codec is fed.
std::uint32_t bytes_per_sample_frame(const audio_format_t& format) {
  // Stereo at 16 bits gives 16 / 8 * 2 = 4 bytes.
  return format.bits / 8 * format.channels;
}

}  // namespace

opus_encoder_t::opus_encoder_t(std::int32_t mode, const audio_format_t& format)
    : mode_(mode), format_(format) {
  if (!opus_rate(format.sample_rate) || format.bits != 16 || format.channels < 1 ||
      format.channels > 2) {
    throw base::construct_exception_t("Invalid bitrate in encoder.");
  }
  int error = OPUS_OK;
  encoder_ = opus_encoder_create(
      static_cast<opus_int32>(format.sample_rate), static_cast<int>(format.channels),
      mode == 1 ? OPUS_APPLICATION_AUDIO : OPUS_APPLICATION_VOIP, &error);
  if (encoder_ == nullptr || error != OPUS_OK) {
    if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
    throw base::construct_exception_t("Could not create opus encoder.");
  }
}

opus_encoder_t::~opus_encoder_t() { opus_encoder_destroy(encoder_); }

bool opus_encoder_t::encode(const pcm_frame_t& frame, base::auto_blob_t& out) {
  if (frame.format == nullptr || !frame.format->same_layout(format_)) {
    logger_.explode("a frame of another format reached the encoder");
  }
  // libopus counts samples per channel: 3840 bytes of 16-bit stereo are 960 samples, which is 20
  // ms at 48000 Hz.
  const std::uint32_t samples = frame.size / bytes_per_sample_frame(format_);
  base::auto_blob_t buffer(frame.size);
  const opus_int32 result =
      opus_encode(encoder_, reinterpret_cast<const opus_int16*>(frame.bytes),
                  static_cast<int>(samples), buffer.data(), static_cast<opus_int32>(frame.size));
  if (result < 0) {
    logger_.error("encoding a frame of %u bytes failed: %s", frame.size, opus_strerror(result));
    return false;
  }
  // A result that is not negative is the packet's length in bytes. The caller's blob is replaced
  // after this point, so a failed call leaves it as it was.
  buffer.truncate(static_cast<std::uint32_t>(result));
  out = std::move(buffer);
  return true;
}

std::int32_t opus_encoder_t::bitrate_for_quality(std::uint32_t quality) {
  // Quality 1 gives 8119.05, which the cast cuts to 8119, and the added 500 makes 8619.
  const float rate = static_cast<float>(quality) / 63.0f * 511500.0f;
  return static_cast<std::int32_t>(rate) + 500;
}

bool opus_encoder_t::set_quality(std::uint32_t quality) {
  // Refused before the encoder is touched, so the previous bitrate stays in force.
  if (quality >= 64) {
    logger_.error("audio quality %u is out of range", quality);
    return false;
  }
  const std::int32_t rate = bitrate_for_quality(quality);
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(rate));
  logger_.info("audio quality %u: %d bit/s", quality, rate);
  return true;
}

void opus_encoder_t::set_auto_bitrate() {
  opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(OPUS_AUTO));
  logger_.info("audio bitrate automatic");
}

std::int32_t opus_encoder_t::bitrate() const {
  opus_int32 rate = 0;
  opus_encoder_ctl(encoder_, OPUS_GET_BITRATE(&rate));
  return rate;
}

opus_decoder_t::opus_decoder_t(const audio_format_t& format) : format_(format) {
  if (!opus_rate(format.sample_rate) || format.bits != 16 || format.channels < 1 ||
      format.channels > 2) {
    throw base::construct_exception_t("Invalid bitrate in decoder.");
  }
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(static_cast<opus_int32>(format.sample_rate),
                                 static_cast<int>(format.channels), &error);
  if (decoder_ == nullptr || error != OPUS_OK) {
    if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
    throw base::construct_exception_t("Could not create opus decoder.");
  }
}

opus_decoder_t::~opus_decoder_t() { opus_decoder_destroy(decoder_); }

bool opus_decoder_t::decode(const std::uint8_t* packet, std::uint32_t length, std::uint8_t* out,
                            std::uint32_t out_size) {
  const std::uint32_t expected = format_.frame_bytes(frame_ms_);
  // For 48000 Hz stereo at 16 bits a 20 ms frame is 960 * 4 = 3840 bytes.
  if (out_size != expected) {
    logger_.error("decoding into %u bytes, a frame is %u", out_size, expected);
    return false;
  }
  // An empty packet would ask libopus to conceal a loss; it is no frame.
  if (packet == nullptr || length == 0) {
    logger_.error("an empty audio packet");
    return false;
  }
  // The room in the output, again per channel; libopus answers with an error if the packet holds
  // more.
  const int samples = static_cast<int>(out_size / bytes_per_sample_frame(format_));
  const int result = opus_decode(decoder_, packet, static_cast<opus_int32>(length),
                                 reinterpret_cast<opus_int16*>(out), samples, 0);
  if (result < 0) {
    logger_.error("decoding a packet of %u bytes failed: %s", length, opus_strerror(result));
    return false;
  }
  // A shorter packet leaves the rest of the frame silent, never stale.
  const std::uint32_t written =
      static_cast<std::uint32_t>(result) * bytes_per_sample_frame(format_);
  // A 10 ms packet at 48000 Hz stereo decodes to 480 samples, so 1920 bytes are written and the
  // other 1920 cleared.
  if (written < out_size) std::memset(out + written, 0, out_size - written);
  return true;
}

}  // namespace app
