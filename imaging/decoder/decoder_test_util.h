#pragma once
// Synthetic screens and a sender-to-receiver loop for the decoder's tests:
// frames go through the encoder, the frame update packet's bytes and back
// into a decoder drawing a picture of its own.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/decoder/frame_decoder.h"
#include "imaging/encoder/capture_source.h"
#include "imaging/encoder/frame_coder.h"
#include "imaging/wire/slice_wire.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/records/wire_bytes_test_util.h"

namespace imaging::test {

inline image_t blank_picture(std::int32_t width, std::int32_t height) {
  image_t image(width, height, format_bgrx);
  for (std::int32_t y = 0; y < height; ++y) std::memset(image.pixel(0, y), 0, width * 4);
  return image;
}

inline image_t copy_of(const image_t& image) {
  image_t copy(image.width(), image.height(), image.format());
  copy.copy_pixels_from(image);
  return copy;
}

inline void fill_rect(image_t& image, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h, std::uint32_t bgr) {
  for (std::int32_t r = std::max(0, y); r < std::min(image.height(), y + h); ++r) {
    for (std::int32_t c = std::max(0, x); c < std::min(image.width(), x + w); ++c) {
      std::uint8_t* p = image.pixel(c, r);
      p[0] = bgr & 0xFF;
      p[1] = (bgr >> 8) & 0xFF;
      p[2] = (bgr >> 16) & 0xFF;
      p[3] = 0;
    }
  }
}

// Glyph-like strokes: dark marks on the rectangle's own light colour.
inline void text_rect(image_t& image, std::int32_t x, std::int32_t y, std::int32_t w,
                      std::int32_t h, std::mt19937& engine) {
  fill_rect(image, x, y, w, h, 0xF4F4F0);
  for (std::int32_t r = y + 2; r + 9 < y + h; r += 12) {
    for (std::int32_t c = x + 2; c + 6 < x + w; c += 7) {
      const std::uint32_t glyph = engine();
      for (int k = 0; k < 40; ++k) {
        if ((glyph >> (k % 32)) & 1) fill_rect(image, c + k % 5, r + k / 5, 1, 1, 0x202020);
      }
    }
  }
}

inline void noise_rect(image_t& image, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h, std::mt19937& engine) {
  for (std::int32_t r = std::max(0, y); r < std::min(image.height(), y + h); ++r) {
    for (std::int32_t c = std::max(0, x); c < std::min(image.width(), x + w); ++c) {
      const std::uint32_t v = engine();
      std::memcpy(image.pixel(c, r), &v, 3);
      image.pixel(c, r)[3] = 0;
    }
  }
}

// Content shifted by the offset; what comes in from outside is a new colour.
inline image_t shifted(const image_t& image, move_offset_t offset, std::uint32_t fill) {
  image_t out = copy_of(image);
  fill_rect(out, 0, 0, out.width(), out.height(), fill);
  out.copy_rect_from(image, {0, 0, image.width(), image.height()}, {offset.dx, offset.dy});
  return out;
}

inline bool same_pixels(const image_t& a, const image_t& b, std::int32_t x, std::int32_t y,
                        std::int32_t ax, std::int32_t ay, std::int32_t w, std::int32_t h) {
  for (std::int32_t r = 0; r < h; ++r) {
    for (std::int32_t c = 0; c < w; ++c) {
      if (std::memcmp(a.pixel(x + c, y + r), b.pixel(ax + c, ay + r), 3) != 0) return false;
    }
  }
  return true;
}

// The capture's view of a frame against the one before: changed blocks,
// and the changed blocks whose content is the old picture moved by `offset`.
struct block_changes_t {
  std::vector<std::uint8_t> changed;
  std::vector<std::uint8_t> moved;
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
};

inline block_changes_t compare_blocks(const image_t& before, const image_t& now,
                                      move_offset_t offset) {
  block_changes_t out;
  out.columns = static_cast<std::uint32_t>((now.width() + 15) / 16);
  out.rows = static_cast<std::uint32_t>((now.height() + 15) / 16);
  out.changed.assign(std::size_t{out.columns} * out.rows, 0);
  out.moved.assign(out.changed.size(), 0);
  for (std::uint32_t i = 0; i < out.rows; ++i) {
    for (std::uint32_t j = 0; j < out.columns; ++j) {
      const std::int32_t x = 16 * j;
      const std::int32_t y = 16 * i;
      const std::int32_t w = std::min(16, now.width() - x);
      const std::int32_t h = std::min(16, now.height() - y);
      const std::size_t at = std::size_t{i} * out.columns + j;
      if (same_pixels(before, now, x, y, x, y, w, h)) continue;
      out.changed[at] = 1;
      const std::int32_t sx = x - offset.dx;
      const std::int32_t sy = y - offset.dy;
      if (offset == move_offset_t{} || sx < 0 || sy < 0 || sx + w > before.width() ||
          sy + h > before.height()) {
        continue;
      }
      if (same_pixels(before, now, sx, sy, x, y, w, h)) out.moved[at] = 1;
    }
  }
  return out;
}

// The coder's input for `now` as the capture gives it; it points into `changes`.
inline frame_input_t frame_input_of(const image_t& now, const block_changes_t& changes,
                                    move_offset_t offset = {}) {
  frame_input_t input;
  input.image = now;
  input.changed = changes.changed;
  input.moved = changes.moved;
  input.columns = changes.columns;
  input.rows = changes.rows;
  input.offset = offset;
  return input;
}

inline double psnr(const image_t& a, const image_t& b) {
  double sum = 0;
  std::uint64_t n = 0;
  for (std::int32_t y = 0; y < a.height(); ++y) {
    for (std::int32_t x = 0; x < a.width(); ++x) {
      for (int k = 0; k < 3; ++k) {
        const double d =
            static_cast<double>(a.pixel(x, y)[k]) - static_cast<double>(b.pixel(x, y)[k]);
        sum += d * d;
        ++n;
      }
    }
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

// The receiving side of a handle-driven loop: a decoder drawing into a
// picture of its own.
struct receiver_t {
  receiver_t(std::int32_t width, std::int32_t height)
      : picture(blank_picture(width, height)), previous(blank_picture(width, height)) {
    decoder.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }
  frame_decoder_t decoder;
  image_t picture;
  image_t previous;
  std::unique_ptr<encoder_slice_t> slice;
  std::uint32_t moved_blocks = 0;
};

// Codes the handle's taken frame as the pipeline does (locked for the
// coding) and decodes it from the packet bytes; true when every slice
// decoded, the frame ended cleanly and the picture equals the frame.
inline bool code_taken_frame(i_capture_handle_t& handle, frame_coder_t& coder,
                             const encoder_settings_t& settings, receiver_t& receiver) {
  const image_t image = handle.lock_frame();
  if (!image.has_pixels()) return false;
  const block_grid_t changed = handle.changed_blocks();
  const block_grid_t moved = handle.moved_blocks();
  const frame_input_t input{image,        changed.bytes,        moved.bytes, changed.columns,
                            changed.rows, handle.move_offset(), {},          0};
  bool ok = true;
  coder.code_frame(input, settings, [&](encoder_slice_t& coded, std::uint32_t count) {
    for (std::uint32_t i = 0; i < coded.count(); ++i) {
      receiver.moved_blocks +=
          static_cast<std::uint32_t>(__builtin_popcount(coded.record(i).keep_mask()));
    }
    const app::test::bytes_t bytes = app::test::packet_bytes(
        app::frame_update_packet_t(0, static_cast<std::uint8_t>(count), 0, slice_update(coded)));
    auto packet = app::test::read_packet_as<app::frame_update_packet_t>(bytes);
    if (!packet) {
      ok = false;
      return;
    }
    read_slice_update(packet->update, receiver.slice);
    ok = receiver.decoder.decode_slice(*receiver.slice, receiver.picture, receiver.previous) && ok;
  });
  ok = receiver.decoder.end_frame() && ok;
  ok = ok && same_pixels(receiver.picture, image, 0, 0, 0, 0, image.width(), image.height());
  handle.unlock_frame();
  receiver.previous.copy_pixels_from(receiver.picture);
  return ok;
}

// Counts of what the slices of a run carried.
struct carried_t {
  std::uint32_t slices = 0;
  std::uint32_t tiles = 0;
  std::uint32_t moved_blocks = 0;
  std::uint32_t luma_from_store = 0;
  std::uint32_t chroma_from_store = 0;
  std::uint32_t vp8_tiles = 0;
  std::uint64_t bytes = 0;
  std::uint64_t largest_slice_bytes = 0;
};

// The sender's encoder and the receiver's decoder with its two planes.
class round_trip_t {
 public:
  round_trip_t(std::int32_t width, std::int32_t height, const image_quality_t& quality,
               std::uint32_t slices)
      : coder_(slices), picture_(blank_picture(width, height)), previous_(copy_of(picture_)) {
    settings_.suspended = false;
    settings_.quality = quality;
    settings_.lossy_detection = false;
    coder_.epoch().reconfigure({width, height, format_bgrx, width * 4}, true, true, quality, false);
    decoder_.resize(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }

  frame_decoder_t& decoder() { return decoder_; }
  encoder_settings_t& settings() { return settings_; }
  const image_t& picture() const { return picture_; }
  const carried_t& carried() const { return carried_; }

  // Codes `frame` against `before`; true when every slice decoded and the
  // frame ended cleanly.
  bool send(const image_t& before, const image_t& frame, move_offset_t offset,
            std::int32_t change_type, std::span<const double> rates = {},
            std::uint64_t now_ms = 0) {
    const block_changes_t changes = compare_blocks(before, frame, offset);
    frame_input_t input = frame_input_of(frame, changes, offset);
    input.tile_rates = rates;
    input.now_ms = now_ms;
    settings_.change_type = change_type;
    bool ok = true;
    coder_.code_frame(input, settings_, [&](encoder_slice_t& slice, std::uint32_t count) {
      ok = deliver(slice, count) && ok;
    });
    ok = decoder_.end_frame() && ok;
    previous_.copy_pixels_from(picture_);
    return ok;
  }

 private:
  bool deliver(const encoder_slice_t& slice, std::uint32_t count) {
    note(slice);
    const app::frame_update_packet_t packet(7, static_cast<std::uint8_t>(count), 0,
                                            slice_update(slice));
    const app::test::bytes_t bytes = app::test::packet_bytes(packet);
    carried_.bytes += bytes.size();
    carried_.largest_slice_bytes =
        std::max<std::uint64_t>(carried_.largest_slice_bytes, bytes.size());
    auto back = app::test::read_packet_as<app::frame_update_packet_t>(bytes);
    if (!back) return false;
    read_slice_update(back->update, received_);
    return decoder_.decode_slice(*received_, picture_, previous_);
  }

  void note(const encoder_slice_t& slice) {
    ++carried_.slices;
    for (std::uint32_t i = 0; i < slice.count(); ++i) {
      const coded_tile_t& tile = slice.record(i);
      ++carried_.tiles;
      if (tile.vp8()) ++carried_.vp8_tiles;
      if (tile.flags & tile_flag_luma_slot) ++carried_.luma_from_store;
      if (tile.flags & tile_flag_chroma_slot) ++carried_.chroma_from_store;
      carried_.moved_blocks += static_cast<std::uint32_t>(
          __builtin_popcount(tile.keep_mask() & ~tile.change_mask() & 0xFFFF));
    }
  }

  frame_coder_t coder_;
  encoder_settings_t settings_;
  frame_decoder_t decoder_;
  image_t picture_;
  image_t previous_;
  std::unique_ptr<encoder_slice_t> received_;
  carried_t carried_;
};

}  // namespace imaging::test
