// The reader of a slice's plane streams: the sent blocks of tiles inflated
// from untrusted bytes into their planes.
//
// Input: a flag byte (bit 0: 4:4:4), keep and change masks (two 16-bit
// values, big-endian), a tile count (1 to 8, each tile's masks rotated by
// its index), the luma stream's length (16-bit, big-endian), then the luma
// stream and the chroma stream.

#include <cstddef>
#include <cstdint>

#include "base/memory/byte_buffer.h"
#include "base/wire/inflate_stream.h"
#include "fuzz/fuzz_check.h"
#include "imaging/encoder/tile_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8 || size > (1u << 20)) return 0;
  imaging::image_quality_t quality;
  quality.set_level(9, (data[0] & 1) != 0 ? imaging::subsampling_444 : imaging::subsampling_420);
  const std::uint16_t keep = static_cast<std::uint16_t>(data[1] << 8 | data[2]);
  const std::uint16_t change = static_cast<std::uint16_t>(data[3] << 8 | data[4]);
  const int tiles = 1 + data[5] % 8;
  const std::size_t luma_length = std::min<std::size_t>(data[6] << 8 | data[7], size - 8);
  base::byte_buffer_t luma_input;
  base::byte_buffer_t chroma_input;
  luma_input.append(data + 8, static_cast<std::uint32_t>(luma_length));
  chroma_input.append(data + 8 + luma_length, static_cast<std::uint32_t>(size - 8 - luma_length));
  base::inflate_stream_t luma_stream(luma_input);
  base::inflate_stream_t chroma_stream(chroma_input);
  imaging::coded_tile_t tile;
  tile.assign_quality(quality);
  for (int i = 0; i < tiles; ++i) {
    const auto rotate = [i](std::uint16_t mask) {
      return static_cast<std::uint16_t>(mask << i | mask >> (16 - i));
    };
    tile.set_masks(rotate(keep), rotate(change));
    try {
      imaging::unpack_luma(tile, luma_stream);
      imaging::unpack_chroma(tile, chroma_stream);
    } catch (const imaging::tile_stream_exception_t&) {
      return 0;
    } catch (const base::inflate_exception_t&) {
      return 0;
    }
    FUZZ_CHECK(tile.chroma->plane_bytes() == (quality.subsampling() == 0 ? 1024u : 8192u));
  }
  return 0;
}
