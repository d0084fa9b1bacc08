/*
 * Converts 64 by 64 pixel tiles between a picture and luma and chroma planes, hashes the planes
 * into keys, and moves sent blocks to and from streams. A tile has 16 blocks, and bit 4 * band +
 * column of its sent mask selects one for both drawing and packing. Packing and unpacking share
 * one walk over the blocks, which keeps their byte order equal. Keys, packing and unpacking need a
 * tile that already has planes and throw otherwise, whereas the conversions return quietly when
 * they can't work.
 */
#include "imaging/encoder/tile_codec.h"

#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "imaging/kernels/colour_rows.h"

namespace imaging {

namespace {

struct tile_span_t {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::uint32_t columns = 0;  // pixels of the tile inside the picture
  std::uint32_t rows = 0;
};

// Cuts the tile to the picture. For a width of 1366, tile column 21 starts at 1344 and has 22
// columns inside. A tile wholly outside gets 0, because the clamp works on signed 64-bit values
// before the cast to unsigned.
tile_span_t tile_span(const coded_tile_t& tile, const image_t& image) {
  tile_span_t span;
  span.x0 = static_cast<std::int32_t>(tile.column) * 64;
  span.y0 = static_cast<std::int32_t>(tile.row) * 64;
  const auto inside = [](std::int64_t extent, std::int64_t origin) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(extent - origin, 0, 64));
  };
  span.columns = inside(image.width(), span.x0);
  span.rows = inside(image.height(), span.y0);
  return span;
}

// One plane's block layout: a band is 16 pixel rows of the tile.
struct block_layout_t {
  // Rows of the plane in one band, which is 8 for 4:2:0 chroma because one chroma row serves two
  // pixel rows.
  std::uint32_t band_rows;
  std::uint32_t block_bytes;
  // Bytes of a full plane row, which must equal four times block_bytes.
  std::uint32_t row_bytes;
};

constexpr block_layout_t luma_layout{16, 16, 64};
constexpr block_layout_t chroma_420_layout{8, 8, 32};
// Samples are 16 bits wide here, so 16 of them take 32 bytes and a row of 64 takes 128.
constexpr block_layout_t chroma_444_layout{16, 32, 128};

block_layout_t chroma_layout(std::uint32_t subsampling) {
  return subsampling == subsampling_444 ? chroma_444_layout : chroma_420_layout;
}

// Calls fn(segment) for every row segment of the sent blocks, in band, row,
// block column order.
template <class plane_t, class fn_t>
void for_each_segment(std::uint16_t mask, plane_t* plane, const block_layout_t& layout, fn_t fn) {
  // Blocks of a band are interleaved row by row, not stored one after another. For luma with mask
  // 0x0003 the segments start at bytes 0 and 16, then 64 and 80, and so on. Both ends of a stream
  // depend on this order.
  for (std::uint32_t band = 0; band < 4; ++band) {
    // Four mask bits belong to a band, lowest first: 0x0F00 gives 0xF for band 2 and 0 for the
    // others.
    const std::uint32_t bits = (mask >> (4 * band)) & 0xF;
    if (bits == 0) continue;
    for (std::uint32_t r = 0; r < layout.band_rows; ++r) {
      plane_t* row = plane + (band * layout.band_rows + r) * layout.row_bytes;
      for (std::uint32_t j = 0; j < 4; ++j) {
        if ((bits >> j) & 1) fn(row + j * layout.block_bytes);
      }
    }
  }
}

std::uint32_t block_count(std::uint16_t mask) {
  return static_cast<std::uint32_t>(__builtin_popcount(mask));
}

void pack_plane(std::uint16_t mask, const std::uint8_t* plane, const block_layout_t& layout,
                base::deflate_stream_t& stream) {
  // Holds the largest case, 16 blocks of 512 bytes in a 4:4:4 chroma plane. Gathering the segments
  // first turns up to 256 short copies into one write to the stream.
  std::array<std::uint8_t, 16 * 512> scratch;
  std::uint32_t used = 0;
  for_each_segment(mask, plane, layout, [&](const std::uint8_t* segment) {
    std::memcpy(scratch.data() + used, segment, layout.block_bytes);
    used += layout.block_bytes;
  });
  stream.write(scratch.data(), used);
}

void unpack_plane(std::uint16_t mask, std::uint8_t* plane, const block_layout_t& layout,
                  std::span<const std::uint8_t>& bytes) {
  // Two luma blocks want 2 * 16 * 16 = 512 bytes. The size is checked before the first copy, so
  // short input leaves both the plane and the span unchanged.
  const std::uint32_t wanted = block_count(mask) * layout.block_bytes * layout.band_rows;
  if (bytes.size() < wanted) throw tile_stream_exception_t("tile stream ends inside a tile");
  std::uint32_t used = 0;
  for_each_segment(mask, plane, layout, [&](std::uint8_t* segment) {
    std::memcpy(segment, bytes.data() + used, layout.block_bytes);
    used += layout.block_bytes;
  });
  bytes = bytes.subspan(wanted);
}

void unpack_plane(std::uint16_t mask, std::uint8_t* plane, const block_layout_t& layout,
                  base::inflate_stream_t& stream) {
  std::array<std::uint8_t, 16 * 512> scratch;
  const std::uint32_t wanted = block_count(mask) * layout.block_bytes * layout.band_rows;
  // A tile without sent blocks takes nothing from the stream, so the stream isn't even asked to
  // read.
  if (wanted == 0) return;
  stream.read(scratch.data(), wanted);
  // Output still left to fill means the stream ran out. Throwing here, before the scratch bytes
  // are spread over the plane, keeps the plane's old content whole.
  if (stream.output_left() != 0) throw tile_stream_exception_t("tile stream ends inside a tile");
  std::span<const std::uint8_t> bytes(scratch.data(), wanted);
  unpack_plane(mask, plane, layout, bytes);
}

void require_planes(const coded_tile_t& tile) {
  if (!tile.luma || !tile.chroma) throw tile_stream_exception_t("tile has no planes");
}

colour_restore_t restore_of(const image_quality_t& quality) {
  return {quality.luma_restore_shift(), quality.chroma_restore_shift(),
          quality.luma_restore_multiplier(), quality.chroma_restore_multiplier()};
}

std::uint64_t content_key(const std::uint8_t* first, std::uint32_t first_bytes,
                          const std::uint8_t* second, std::uint32_t second_bytes,
                          const image_quality_t& quality) {
  // Room for two 4:4:4 chroma planes of 8192 bytes and the three quality bytes that may follow
  // them.
  std::array<std::uint8_t, 2 * 8192 + 3> bytes;
  std::memcpy(bytes.data(), first, first_bytes);
  std::uint32_t used = first_bytes;
  // Luma passes a null second plane with size 0, and memcpy must not be given a null pointer even
  // for no bytes.
  if (second_bytes != 0) std::memcpy(bytes.data() + used, second, second_bytes);
  used += second_bytes;
  bytes[used++] = quality.ybits();
  bytes[used++] = quality.cbits();
  // The subsampling byte is added only when it isn't 4:2:0, so a 4:2:0 key hashes the plane bytes
  // and two depth bytes. Changing this layout changes the keys computed for the same content.
  if (quality.subsampling() != subsampling_420) {
    bytes[used++] = static_cast<std::uint8_t>(quality.subsampling());
  }
  // Two 32-bit hashes of the same bytes with different seeds form the 64-bit key. The first is
  // widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const std::uint64_t high = XXH32(bytes.data(), used, 47);
  const std::uint64_t low = XXH32(bytes.data(), used, 19);
  return (high << 32) | low;
}

}  // namespace

void convert_tile(coded_tile_t& tile, const image_quality_t& quality, const image_t& image,
                  const colour_kernels_t& table) {
  const std::int32_t format = image.format();
  const std::uint32_t subsampling = quality.subsampling();
  forward_444_kernel_t* kernel_444 =
      subsampling == subsampling_444 ? forward_444_kernel(table, format) : nullptr;
  forward_420_kernel_t* kernel_420 =
      subsampling == subsampling_420 ? forward_420_kernel(table, format) : nullptr;
  // Returning before the tile is touched leaves its planes and qualities as they were.
  if ((kernel_444 == nullptr && kernel_420 == nullptr) || !image.has_pixels()) return;
  // Planes are kept when their subsampling fits, which saves an allocation; otherwise the chroma
  // storage would have the wrong shape.
  if (!tile.luma || !tile.chroma || tile.chroma->quality.subsampling() != subsampling) {
    tile.assign_quality(quality);
  }
  luma_plane_t& luma = *tile.luma;
  chroma_planes_t& chroma = *tile.chroma;
  // Reused planes still hold earlier samples, and the kernels are only given the rows and columns
  // inside the picture, so the rest must be cleared first.
  luma.bytes.fill(0);
  // Planes that were reused may carry other bit depths, and keys and drawing read the depths from
  // here.
  luma.quality = quality;
  chroma.quality = quality;
  const tile_span_t span = tile_span(tile, image);
  const colour_shifts_t shifts{quality.luma_shift(), quality.chroma_shift()};
  const auto source = [&](std::uint32_t r) -> const void* {
    return image.pixel(span.x0, span.y0 + static_cast<std::int32_t>(r));
  };
  if (kernel_444 != nullptr) {
    for (int i = 0; i < 2; ++i) std::fill(chroma.wide[i].begin(), chroma.wide[i].end(), 0);
    if (span.columns == 0) return;
    for (std::uint32_t r = 0; r < span.rows; ++r) {
      forward_444_row(kernel_444, format, source(r), span.columns, luma.bytes.data() + r * 64,
                      chroma.wide[0].data() + r * 64, chroma.wide[1].data() + r * 64, shifts);
    }
    return;
  }
  // The 4:2:0 kernels write 16-bit samples, so they work on this zeroed buffer, and the result is
  // narrowed to bytes at the end. Positions outside the picture stay 0.
  std::array<std::array<std::uint16_t, 32 * 32>, 2> work{};
  if (span.columns != 0) {
    // Steps through pairs of pixel rows, as one chroma row covers two. 56 rows make 28 pairs; with
    // 57 rows the last step has a single row and passes null for the second source and luma rows.
    for (std::uint32_t p = 0; 2 * p < span.rows; ++p) {
      const bool pair = 2 * p + 1 < span.rows;
      forward_420_rows(kernel_420, format, source(2 * p), pair ? source(2 * p + 1) : nullptr,
                       span.columns, luma.bytes.data() + 2 * p * 64,
                       pair ? luma.bytes.data() + (2 * p + 1) * 64 : nullptr,
                       work[0].data() + p * 32, work[1].data() + p * 32, shifts);
    }
  }
  for (int i = 0; i < 2; ++i) {
    for (std::size_t k = 0; k < work[i].size(); ++k) {
      chroma.narrow[i][k] = static_cast<std::uint8_t>(work[i][k]);
    }
  }
}

void convert_tile_back(const coded_tile_t& tile, image_t& image, const colour_kernels_t& table) {
  if (!tile.luma || !tile.chroma || !image.has_pixels()) return;
  const luma_plane_t& luma = *tile.luma;
  const chroma_planes_t& chroma = *tile.chroma;
  const std::uint32_t subsampling = luma.quality.subsampling();
  image_quality_t quality;
  // The luma depth comes from the luma plane and the chroma depth from the chroma plane, so planes
  // coded at different depths are both restored correctly. The subsampling is the luma plane's.
  quality.set_bits(subsampling, luma.quality.ybits(), chroma.quality.cbits());
  const std::int32_t format = image.format();
  inverse_444_kernel_t* kernel_444 =
      subsampling == subsampling_444 ? inverse_444_kernel(table, format) : nullptr;
  inverse_420_kernel_t* kernel_420 =
      subsampling == subsampling_420 ? inverse_420_kernel(table, format) : nullptr;
  if (kernel_444 == nullptr && kernel_420 == nullptr) return;
  // Planes made for the other subsampling have no samples to draw from.
  if (kernel_444 != nullptr ? chroma.wide[0].empty() : chroma.narrow[0].empty()) return;
  const tile_span_t span = tile_span(tile, image);
  const std::uint16_t sent = tile.sent_mask();
  if (span.columns == 0 || span.rows == 0 || sent == 0) return;
  const colour_restore_t restore = restore_of(quality);
  const auto destination = [&](std::uint32_t x, std::uint32_t r) -> void* {
    return image.pixel(span.x0 + static_cast<std::int32_t>(x),
                       span.y0 + static_cast<std::int32_t>(r));
  };
  // Left uninitialised because only the 4:2:0 path reads it, after widening the byte samples for
  // the kernel.
  std::array<std::array<std::uint16_t, 32 * 32>, 2> work;
  if (kernel_420 != nullptr) {
    for (int i = 0; i < 2; ++i)
      std::copy(chroma.narrow[i].begin(), chroma.narrow[i].end(), work[i].begin());
  }
  for (std::uint32_t band = 0; band < 4; ++band) {
    for (std::uint32_t j = 0; j < 4; ++j) {
      // Skips blocks that aren't sent or that start beyond the right edge. With 22 columns, block
      // 0 draws 16 pixels, block 1 draws 6 and block 2, starting at 32, is skipped.
      if (((sent >> (4 * band + j)) & 1) == 0 || 16 * j >= span.columns) continue;
      const std::uint32_t x = 16 * j;
      const std::uint32_t pixels = std::min<std::uint32_t>(16, span.columns - x);
      if (kernel_444 != nullptr) {
        for (std::uint32_t r = 16 * band; r < 16 * band + 16 && r < span.rows; ++r) {
          inverse_444_row(kernel_444, format, luma.bytes.data() + r * 64 + x,
                          chroma.wide[0].data() + r * 64 + x, chroma.wide[1].data() + r * 64 + x,
                          destination(x, r), pixels, restore);
        }
        continue;
      }
      // Eight row pairs make up the 16 pixel rows of a band. Two neighbouring pixels share a
      // chroma sample, hence x / 2 in the chroma offset.
      for (std::uint32_t p = 8 * band; p < 8 * band + 8 && 2 * p < span.rows; ++p) {
        const bool pair = 2 * p + 1 < span.rows;
        inverse_420_rows(kernel_420, format, luma.bytes.data() + 2 * p * 64 + x,
                         pair ? luma.bytes.data() + (2 * p + 1) * 64 + x : nullptr,
                         work[0].data() + p * 32 + x / 2, work[1].data() + p * 32 + x / 2,
                         destination(x, 2 * p), pair ? destination(x, 2 * p + 1) : nullptr, pixels,
                         restore);
      }
    }
  }
}

void invert_luma(coded_tile_t& tile, std::uint8_t value) {
  if (!tile.luma) return;
  // With value 64, a luma of 20 becomes 43. For 8 bits the value 256 wraps to 0, and the cast then
  // makes the result 255 - y.
  for (std::uint8_t& y : tile.luma->bytes) y = static_cast<std::uint8_t>(value - 1 - y);
}

void fill_neutral_chroma(coded_tile_t& tile) {
  if (!tile.chroma) return;
  const std::uint16_t mid = tile.chroma->quality.chroma_midpoint();
  // Both storage forms are filled without asking for the subsampling; the one not in use is empty,
  // so its fill does nothing.
  for (int i = 0; i < 2; ++i) {
    std::fill(tile.chroma->wide[i].begin(), tile.chroma->wide[i].end(), mid);
    std::fill(tile.chroma->narrow[i].begin(), tile.chroma->narrow[i].end(),
              static_cast<std::uint8_t>(mid));
  }
}

std::uint64_t luma_key(const coded_tile_t& tile) {
  require_planes(tile);
  return content_key(tile.luma->bytes.data(), luma_plane_bytes, nullptr, 0, tile.luma->quality);
}

std::uint64_t chroma_key(const coded_tile_t& tile) {
  require_planes(tile);
  const chroma_planes_t& chroma = *tile.chroma;
  // One key covers both chroma planes, so they are found or replaced together.
  return content_key(chroma.plane_data(0), chroma.plane_bytes(), chroma.plane_data(1),
                     chroma.plane_bytes(), chroma.quality);
}

void compute_keys(coded_tile_t& tile) {
  // The keys describe the planes as they are now. Inverting luma or filling chroma afterwards
  // doesn't update them, so such steps must come first.
  tile.luma_key = luma_key(tile);
  tile.chroma_key = chroma_key(tile);
}

std::uint32_t packed_luma_bytes(std::uint16_t sent_mask) { return block_count(sent_mask) * 256; }

std::uint32_t packed_chroma_plane_bytes(std::uint16_t sent_mask, std::uint32_t subsampling) {
  // These sizes must agree with the layouts above: 16 rows of 32 bytes make 512, and 8 rows of 8
  // bytes make 64.
  return block_count(sent_mask) * (subsampling == subsampling_444 ? 512 : 64);
}

void pack_luma(const coded_tile_t& tile, base::deflate_stream_t& stream) {
  require_planes(tile);
  pack_plane(tile.sent_mask(), tile.luma->bytes.data(), luma_layout, stream);
}

void pack_chroma(const coded_tile_t& tile, base::deflate_stream_t& stream) {
  require_planes(tile);
  const chroma_planes_t& chroma = *tile.chroma;
  if (chroma.plane_bytes() == 0) return;
  const block_layout_t layout = chroma_layout(chroma.quality.subsampling());
  // The first plane is written completely before the second, and unpacking relies on the same
  // order.
  for (int i = 0; i < 2; ++i) pack_plane(tile.sent_mask(), chroma.plane_data(i), layout, stream);
}

// The source is either an inflate stream or a span of inflated bytes, and its type selects the
// matching unpack_plane.
template <class source_t>
void unpack_luma_from(coded_tile_t& tile, source_t& source) {
  require_planes(tile);
  unpack_plane(tile.sent_mask(), tile.luma->bytes.data(), luma_layout, source);
}

template <class source_t>
void unpack_chroma_from(coded_tile_t& tile, source_t& source) {
  require_planes(tile);
  chroma_planes_t& chroma = *tile.chroma;
  if (chroma.plane_bytes() == 0) return;
  const block_layout_t layout = chroma_layout(chroma.quality.subsampling());
  // If the data ends in the second plane, the first has already been overwritten when the
  // exception leaves.
  for (int i = 0; i < 2; ++i) unpack_plane(tile.sent_mask(), chroma.plane_data(i), layout, source);
}

void unpack_luma(coded_tile_t& tile, base::inflate_stream_t& stream) {
  unpack_luma_from(tile, stream);
}

void unpack_chroma(coded_tile_t& tile, base::inflate_stream_t& stream) {
  unpack_chroma_from(tile, stream);
}

void unpack_luma(coded_tile_t& tile, std::span<const std::uint8_t>& bytes) {
  unpack_luma_from(tile, bytes);
}

void unpack_chroma(coded_tile_t& tile, std::span<const std::uint8_t>& bytes) {
  unpack_chroma_from(tile, bytes);
}

void encode_tile_vp8(const coded_tile_t& tile, vp8_encoder_t& encoder, base::byte_buffer_t& out,
                     bool fastest) {
  require_planes(tile);
  if (tile.chroma->narrow[0].empty()) throw tile_stream_exception_t("VP8 takes 4:2:0 planes");
  encoder.encode_tile(tile.luma->bytes.data(), tile.chroma->narrow[0].data(),
                      tile.chroma->narrow[1].data(), out, fastest);
}

void decode_tile_vp8(coded_tile_t& tile, vp8_decoder_t& decoder, base::byte_buffer_t& in) {
  image_quality_t quality;
  quality.set_level(9, subsampling_420);
  // Existing planes are reused if they have 4:2:0 storage, so decoding into the same tile again
  // needs no new ones.
  if (!tile.luma || !tile.chroma || tile.chroma->narrow[0].empty()) tile.assign_quality(quality);
  decoder.decode_tile(in, tile.luma->bytes.data(), tile.chroma->narrow[0].data(),
                      tile.chroma->narrow[1].data());
  // Set even for reused planes, whose recorded depth may differ from that of the decoded samples.
  tile.luma->quality = quality;
  tile.chroma->quality = quality;
}

}  // namespace imaging
