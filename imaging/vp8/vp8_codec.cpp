/*
 * Turns 64 x 64 4:2:0 tiles into VP8 records and back with libvpx. A record is a 4-byte big-endian
 * length followed by one compressed frame. Each class opens its codec at the first tile and keeps
 * it until destruction, because VP8 frames other than key frames build on earlier ones; records of
 * one encoder therefore have to reach one decoder in the order they were made. Codec errors on a
 * single tile are logged, while a failed opening or a malformed record throws.
 */
#include "imaging/vp8/vp8_codec.h"

#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// Quality runs against the quantizer: the higher the quality, the lower the minimum. Limiting it
// first keeps the unsigned subtraction from wrapping, so values at or beyond vp8_quality_limit
// give 0.
std::uint32_t min_quantizer_of(std::uint32_t quality) {
  return vp8_quality_limit - std::min(quality, vp8_quality_limit);
}

// libvpx sizes its frame buffers by a key frame's header before it decodes
// anything, so a peer's header claiming a large picture would make it
// allocate for that picture. Only key frames carry a size; ours are 64 x 64.
bool key_frame_fits_tile(const std::uint8_t* frame, std::uint32_t length) {
  // In VP8 a clear lowest bit in the first byte marks a key frame. Other frames carry no size to
  // check, and an empty one has no first byte to read; both pass on to the decoder.
  if (length == 0 || (frame[0] & 1) != 0) return true;
  // A key frame begins with a 3-byte tag, a 3-byte start code and two 2-byte sizes, so the reads
  // below need 10 bytes.
  if (length < 10 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) return false;
  // Sizes are little-endian with 14 bits of length; the top two bits hold a scaling hint and are
  // masked off. Bytes 0x40 0x00 give 64.
  const std::uint32_t width = (frame[6] | std::uint32_t{frame[7]} << 8) & 0x3fff;
  const std::uint32_t height = (frame[8] | std::uint32_t{frame[9]} << 8) & 0x3fff;
  return width == 64 && height == 64;
}

}  // namespace

// Only prepares the configuration; the codec itself is opened by the first encode_tile.
vp8_encoder_t::vp8_encoder_t(std::uint32_t quality) : log_("vp8_encoder") {
  const vpx_codec_err_t result = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config_, 0);
  if (result != VPX_CODEC_OK) {
    log_.error("no default VP8 configuration (%d)", static_cast<int>(result));
    throw base::exception_t("no default VP8 configuration");
  }
  config_.g_w = 64;
  config_.g_h = 64;
  config_.rc_min_quantizer = min_quantizer_of(quality);
}

vp8_encoder_t::~vp8_encoder_t() {
  // Until the first tile has opened the codec there is no libvpx context to destroy.
  if (!initialised_) return;
  const vpx_codec_err_t result = vpx_codec_destroy(&codec_);
  if (result != VPX_CODEC_OK) log_.error("closing VP8 encoder: %d", static_cast<int>(result));
}

void vp8_encoder_t::set_quality(std::uint32_t quality) {
  // Stored even before the codec is open, since the later opening reads config_. An open codec has
  // to be given the change explicitly.
  config_.rc_min_quantizer = min_quantizer_of(quality);
  if (!initialised_) return;
  const vpx_codec_err_t result = vpx_codec_enc_config_set(&codec_, &config_);
  if (result != VPX_CODEC_OK) log_.error("VP8 quality change: %d", static_cast<int>(result));
}

// Expects 64 x 64 bytes of luma and 32 x 32 bytes for each chroma plane, with no padding between
// rows. Appends one record to out, or nothing if libvpx delivers no frame packet.
void vp8_encoder_t::encode_tile(const std::uint8_t* luma, const std::uint8_t* chroma1,
                                const std::uint8_t* chroma2, base::byte_buffer_t& out,
                                bool fastest) {
  if (!initialised_) {
    const vpx_codec_err_t result = vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config_, 0);
    if (result != VPX_CODEC_OK) {
      log_.error("opening VP8 encoder: %d", static_cast<int>(result));
      throw base::exception_t("cannot open the VP8 encoder");
    }
    initialised_ = true;
  }
  // libvpx only reads the planes through this description.
  vpx_image_t image{};
  image.fmt = VPX_IMG_FMT_I420;
  image.w = image.h = image.d_w = image.d_h = 64;
  image.x_chroma_shift = image.y_chroma_shift = 1;
  image.bps = 12;
  image.planes[VPX_PLANE_Y] = const_cast<std::uint8_t*>(luma);
  image.planes[VPX_PLANE_U] = const_cast<std::uint8_t*>(chroma1);
  image.planes[VPX_PLANE_V] = const_cast<std::uint8_t*>(chroma2);
  image.stride[VPX_PLANE_Y] = 64;
  image.stride[VPX_PLANE_U] = 32;
  image.stride[VPX_PLANE_V] = 32;
  if (fastest) vpx_codec_control(&codec_, VP8E_SET_CPUUSED, 15);
  const vpx_codec_err_t result =
      vpx_codec_encode(&codec_, &image, frame_count_, 1, 0, VPX_DL_REALTIME);
  // The counter is the frame's timestamp, which libvpx requires to increase. It moves on even
  // after a failure, so no timestamp is used twice.
  ++frame_count_;
  if (result != VPX_CODEC_OK) log_.error("VP8 encoding: %d", static_cast<int>(result));
  vpx_codec_iter_t iterator = nullptr;
  // Bounded by what libvpx holds; only the first frame packet is sent.
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&codec_, &iterator)) {
    // libvpx can also return packets of other kinds, such as statistics, which don't belong in the
    // record.
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    const auto size = static_cast<std::uint32_t>(packet->data.frame.sz);
    // Shifts fix the byte order whatever the machine's own is: a size of 300 becomes 0, 0, 1, 44.
    const std::uint8_t length[4] = {
        static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    out.append(length, 4);
    out.append(packet->data.frame.buf, size);
    break;
  }
}

vp8_decoder_t::vp8_decoder_t() : log_("vp8_decoder") {}

vp8_decoder_t::~vp8_decoder_t() {
  if (!initialised_) return;
  const vpx_codec_err_t result = vpx_codec_destroy(&codec_);
  if (result != VPX_CODEC_OK) log_.error("closing VP8 decoder: %d", static_cast<int>(result));
}

// Takes one record from the front of the buffer and writes the three planes, tightly packed.
// Returns false with the planes untouched when the record yields no usable picture. The record is
// consumed only at the end, so a throw comes before that step.
bool vp8_decoder_t::decode_tile(base::byte_buffer_t& in, std::uint8_t* luma, std::uint8_t* chroma1,
                                std::uint8_t* chroma2) {
  if (in.size() < 4) throw vp8_record_exception_t("VP8 record without its length");
  const std::uint8_t* head = in.peek(4);
  const std::uint32_t length = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                               std::uint32_t{head[2]} << 8 | head[3];
  // Compared by subtraction, because 4 + length could wrap for a length near the 32-bit limit; the
  // size check above keeps the subtraction from going below zero.
  if (length > in.size() - 4) throw vp8_record_exception_t("VP8 record longer than its buffer");
  const std::uint8_t* frame = in.peek(4 + length) + 4;
  // Must come before the frame reaches libvpx, which acts on the header's size by itself.
  if (!key_frame_fits_tile(frame, length))
    throw vp8_record_exception_t("VP8 key frame of another size than a tile");
  if (!initialised_) {
    const vpx_codec_err_t result = vpx_codec_dec_init(&codec_, vpx_codec_vp8_dx(), nullptr, 0);
    if (result != VPX_CODEC_OK) {
      log_.error("opening VP8 decoder: %d", static_cast<int>(result));
      throw base::exception_t("cannot open the VP8 decoder");
    }
    initialised_ = true;
  }
  // A failure here doesn't throw: no picture is fetched, the result is false, and the stream goes
  // on with the next record.
  const vpx_codec_err_t result = vpx_codec_decode(&codec_, frame, length, nullptr, 0);
  if (result != VPX_CODEC_OK) log_.error("VP8 decoding: %d", static_cast<int>(result));
  vpx_codec_iter_t iterator = nullptr;
  const vpx_image_t* image =
      result == VPX_CODEC_OK ? vpx_codec_get_frame(&codec_, &iterator) : nullptr;
  // A picture other than 64 x 64 4:2:0 (a peer's stream can say anything)
  // is not copied.
  const bool usable =
      image != nullptr && image->fmt == VPX_IMG_FMT_I420 && image->d_w >= 64 && image->d_h >= 64;
  // Copied row by row because libvpx's rows are usually longer than the picture, with the stride
  // giving the distance between them.
  if (usable) {
    for (int r = 0; r < 64; ++r) {
      std::memcpy(luma + r * 64, image->planes[VPX_PLANE_Y] + r * image->stride[VPX_PLANE_Y], 64);
    }
    for (int r = 0; r < 32; ++r) {
      std::memcpy(chroma1 + r * 32, image->planes[VPX_PLANE_U] + r * image->stride[VPX_PLANE_U],
                  32);
      std::memcpy(chroma2 + r * 32, image->planes[VPX_PLANE_V] + r * image->stride[VPX_PLANE_V],
                  32);
    }
    // The iterator carries on from the first picture, so this asks for another; one that turns up
    // is only logged, not copied.
    if (vpx_codec_get_frame(&codec_, &iterator) != nullptr)
      log_.warning("VP8 gave a second picture");
  } else {
    log_.error("VP8 record gave no 64 x 64 picture");
  }
  // Done for unusable pictures too, so that the next call starts at the next record's length.
  in.consume(4 + length);
  return usable;
}

}  // namespace imaging
