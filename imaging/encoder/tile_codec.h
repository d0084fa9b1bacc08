#pragma once
// The per-tile steps of both ends of the screen stream: picture to planes
// at a quality and back, luma mirroring, content keys of the planes, and the
// packing of the sent blocks into a deflate stream and back.

#include <cstdint>
#include <span>

#include "base/wire/deflate_stream.h"
#include "base/wire/inflate_stream.h"
#include "imaging/encoder/coded_tile.h"
#include "imaging/image/image.h"
#include "imaging/kernels/colour_kernels.h"
#include "imaging/vp8/vp8_codec.h"

namespace imaging {

// Converts the tile's part of the picture (every pixel, edges included);
// plane samples outside the picture are 0. Nothing happens for a format
// without kernels or an unknown subsampling. Gives the tile planes when it
// has none.
void convert_tile(coded_tile_t& tile, const image_quality_t& quality, const image_t& image,
                  const colour_kernels_t& table);

// Draws the tile's sent blocks into the picture at the quality of its planes.
void convert_tile_back(const coded_tile_t& tile, image_t& image, const colour_kernels_t& table);

// Every luma byte y becomes (value - 1 - y) & 0xFF.
void invert_luma(coded_tile_t& tile, std::uint8_t value);

// Every chroma sample becomes the quality's neutral code (grayscale coding).
void fill_neutral_chroma(coded_tile_t& tile);

// Content keys: the plane bytes, then both bit depths and the subsampling
// of the plane's quality, so planes of other depths never share a key.
std::uint64_t luma_key(const coded_tile_t& tile);
std::uint64_t chroma_key(const coded_tile_t& tile);
void compute_keys(coded_tile_t& tile);

// Bytes the sent blocks take in a stream: luma 256 per block; chroma per
// plane 64 (4:2:0) or 512 (4:4:4) per block.
std::uint32_t packed_luma_bytes(std::uint16_t sent_mask);
std::uint32_t packed_chroma_plane_bytes(std::uint16_t sent_mask, std::uint32_t subsampling);

void pack_luma(const coded_tile_t& tile, base::deflate_stream_t& stream);
void pack_chroma(const coded_tile_t& tile, base::deflate_stream_t& stream);

// Thrown when a stream ends before a tile's blocks or the tile has no planes.
class tile_stream_exception_t : public base::exception_t {
 public:
  explicit tile_stream_exception_t(const base::string_t& message) : base::exception_t(message) {}
};

// Read exactly the sent blocks; blocks not sent keep their content. A short
// or corrupt stream throws (tile_stream_exception_t or inflate_exception_t).
void unpack_luma(coded_tile_t& tile, base::inflate_stream_t& stream);
void unpack_chroma(coded_tile_t& tile, base::inflate_stream_t& stream);
// The same from bytes inflated before (a slice's streams read at once);
// `bytes` moves past what the tile took.
void unpack_luma(coded_tile_t& tile, std::span<const std::uint8_t>& bytes);
void unpack_chroma(coded_tile_t& tile, std::span<const std::uint8_t>& bytes);

// VP8 coding of a tile converted at 8 bits, 4:2:0; other planes are refused
// (tile_stream_exception_t). Decoding gives the planes that quality.
void encode_tile_vp8(const coded_tile_t& tile, vp8_encoder_t& encoder, base::byte_buffer_t& out,
                     bool fastest);
void decode_tile_vp8(coded_tile_t& tile, vp8_decoder_t& decoder, base::byte_buffer_t& in);

}  // namespace imaging
