/*
 * Runs the tile steps on seeded random pictures and compares the results byte by byte. Convert and
 * draw are checked together as a round trip, as are pack and unpack, with masks that send all,
 * some or no blocks. Targets are filled with a marker value beforehand, so a write outside the
 * sent blocks or the tile shows up. The remaining tests cover keys, luma inversion, short streams
 * and VP8.
 */
#include "imaging/encoder/tile_codec.h"

#include <gtest/gtest.h>

#include "imaging/encoder/encoder_test_util.h"

#include <cstring>
#include <random>

#include "base/memory/byte_buffer.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace imaging {
namespace {

// The fixed seed makes a failure repeatable. All bytes of a row are random, including a fourth
// byte where the format has one.
image_t random_picture(std::int32_t width, std::int32_t height, std::int32_t format,
                       std::uint32_t seed) {
  image_t image(width, height, format);
  std::mt19937 engine(seed);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = image.pixel(0, y);
    for (std::int32_t i = 0; i < image.row_bytes(); ++i)
      row[i] = static_cast<std::uint8_t>(engine());
  }
  return image;
}

coded_tile_t tile_at(std::uint16_t column, std::uint16_t row) {
  coded_tile_t tile;
  tile.column = column;
  tile.row = row;
  return tile;
}

// Colour bytes of a pixel (format 1 leaves its fourth byte to the kernel).
bool same_colour(const image_t& a, const image_t& b, std::int32_t x, std::int32_t y) {
  // Compares three bytes only, so a difference in the fourth byte of a pixel doesn't fail a test.
  return std::memcmp(a.pixel(x, y), b.pixel(x, y), 3) == 0;
}

TEST(TileCodec, LosslessRoundTripCoversPictureEdges) {
  // 1366 x 1080: the last column of tiles has 22 pixels, the last row 56.
  const image_t source = random_picture(1366, 1080, format_bgrx, 7);
  struct case_t {
    std::uint16_t column, row;
  };
  // The tiles are, in order, a full one, one cut at the right edge, one cut at the bottom and the
  // corner tile cut on both sides.
  for (const case_t c : {case_t{0, 0}, case_t{21, 3}, case_t{5, 16}, case_t{21, 16}}) {
    SCOPED_TRACE(testing::Message() << c.column << "," << c.row);
    coded_tile_t tile = tile_at(c.column, c.row);
    convert_tile(tile, level_quality(9, subsampling_444), source, colour_kernel_table());
    // Keeping no block and changing all of them sends the full tile; without this the draw would
    // do nothing.
    tile.set_masks(0, 0xFFFF);
    image_t drawn(1366, 1080, format_bgrx);
    // 0xAB marks pixels that the draw must leave alone, as the picture is larger than the tile.
    for (std::int32_t y = 0; y < 1080; ++y) std::memset(drawn.pixel(0, y), 0xAB, drawn.row_bytes());
    convert_tile_back(tile, drawn, colour_kernel_table());
    for (std::int32_t y = 0; y < 1080; y += 1) {
      for (std::int32_t x = 0; x < 1366; ++x) {
        const bool inside = x / 64 == c.column && y / 64 == c.row;
        if (inside) {
          // Holds because level 9 with 4:4:4 loses nothing of the three colour bytes.
          ASSERT_TRUE(same_colour(source, drawn, x, y)) << x << "," << y;
        } else if ((x % 61 == 0 || x % 64 == 63) && (y % 64 == 0 || y % 64 == 63)) {
          // Outside the tile only a sample of pixels is checked, taken from the first and last
          // rows of the tile grid. This includes the rows directly above and below the tile and
          // the column at its left.
          ASSERT_EQ(drawn.pixel(x, y)[0], 0xAB) << x << "," << y;
        }
      }
    }
  }
}

TEST(TileCodec, EdgeTilesLeaveZeroOutsideThePicture) {
  const image_t source = random_picture(1366, 1080, format_bgrx, 8);
  for (const std::uint32_t subsampling : {subsampling_420, subsampling_444}) {
    coded_tile_t tile = tile_at(21, 16);
    convert_tile(tile, level_quality(9, subsampling), source, colour_kernel_table());
    const auto& luma = tile.luma->bytes;
    // 22 pixels are converted (rounded up to 24 values), 56 rows.
    for (std::uint32_t r = 0; r < 64; ++r) {
      for (std::uint32_t x = 24; x < 64; ++x) ASSERT_EQ(luma[r * 64 + x], 0) << r << "," << x;
    }
    // 56 rows of 64 bytes end at 3584, so the bytes from there on belong to rows below the
    // picture.
    for (std::uint32_t i = 56 * 64; i < 4096; ++i) ASSERT_EQ(luma[i], 0) << i;
    // With 4:2:0 one chroma row serves two pixel rows, so 56 rows give 28.
    const std::uint32_t chroma_rows = subsampling == subsampling_420 ? 28 : 56;
    const std::uint32_t bytes = tile.chroma->plane_bytes();
    // 1024 bytes over 32 rows make 32 per row, and 8192 over 64 rows make 128, since 4:4:4 samples
    // take two bytes.
    const std::uint32_t row_bytes = bytes / (subsampling == subsampling_420 ? 32 : 64);
    for (int p = 0; p < 2; ++p) {
      for (std::uint32_t i = chroma_rows * row_bytes; i < bytes; ++i) {
        ASSERT_EQ(tile.chroma->plane_data(p)[i], 0) << p << "," << i;
      }
    }
    EXPECT_EQ(bytes, subsampling == subsampling_420 ? 1024u : 8192u);
  }
}

TEST(TileCodec, OnlySentBlocksAreDrawn) {
  const image_t source = random_picture(256, 128, format_bgrx, 9);
  struct case_t {
    std::uint16_t keep, change;
  };
  // The sent blocks are change without keep. The first two cases send nothing, the third gives
  // 0xF0FF and leaves out band 2, and 0x8421 sets bits 0, 5, 10 and 15, the diagonal of the tile.
  for (const case_t c :
       {case_t{0, 0}, case_t{0xFFFF, 0xFFFF}, case_t{0x0F00, 0xFFFF}, case_t{0, 0x8421}}) {
    for (const std::uint32_t subsampling : {subsampling_420, subsampling_444}) {
      coded_tile_t tile = tile_at(1, 1);
      convert_tile(tile, level_quality(9, subsampling), source, colour_kernel_table());
      tile.set_masks(c.keep, c.change);
      image_t drawn(256, 128, format_bgrx);
      for (std::int32_t y = 0; y < 128; ++y) std::memset(drawn.pixel(0, y), 0, drawn.row_bytes());
      convert_tile_back(tile, drawn, colour_kernel_table());
      const std::uint16_t sent = c.change & ~c.keep;
      for (std::int32_t y = 64; y < 128; ++y) {
        for (std::int32_t x = 64; x < 128; ++x) {
          const int bit = 4 * ((y - 64) / 16) + (x - 64) / 16;
          const std::uint8_t* p = drawn.pixel(x, y);
          // The picture was cleared to 0, so a nonzero colour byte proves a write. A sent pixel
          // may itself be black, which is why this is asserted only for blocks that weren't sent.
          const bool touched = (p[0] | p[1] | p[2]) != 0;
          const bool is_sent = ((sent >> bit) & 1) != 0;
          if (!is_sent) {
            ASSERT_FALSE(touched) << x << "," << y;
          }
          // With 4:2:0 neighbouring pixels share their chroma, so random colours don't come back
          // exactly and only 4:4:4 is compared.
          if (is_sent && subsampling == subsampling_444) {
            ASSERT_TRUE(same_colour(source, drawn, x, y)) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(TileCodec, PictureWithoutKernelsIsNeitherConvertedNorDrawn) {
  const image_t source = random_picture(64, 64, format_bgr, 10);
  coded_tile_t tile;
  convert_tile(tile, level_quality(7, subsampling_420), source, colour_kernel_table());
  EXPECT_FALSE(tile.luma);
  // Planes are supplied by hand, so the draw gets past its check for missing planes and has to
  // stop for want of a kernel.
  tile.assign_quality(level_quality(7, subsampling_420));
  tile.luma->bytes.fill(200);
  tile.set_masks(0, 0xFFFF);
  image_t drawn(64, 64, format_bgr);
  std::memset(drawn.pixel(0, 0), 0, static_cast<std::size_t>(drawn.stride()) * 64);
  convert_tile_back(tile, drawn, colour_kernel_table());
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t i = 0; i < drawn.row_bytes(); ++i) ASSERT_EQ(drawn.pixel(0, y)[i], 0);
  }
}

TEST(TileCodec, InvertLumaMirrorsWithinTheDepth) {
  coded_tile_t tile;
  tile.assign_quality(level_quality(6, subsampling_420));  // ybits 6
  tile.luma->bytes[0] = 0;
  tile.luma->bytes[1] = 63;
  tile.luma->bytes[2] = 20;
  // Six bits give 1 << 6 = 64, so 0 and 63 change places and 20 becomes 64 - 1 - 20 = 43.
  invert_luma(tile, static_cast<std::uint8_t>(1u << tile.luma->quality.ybits()));
  EXPECT_EQ(tile.luma->bytes[0], 63);
  EXPECT_EQ(tile.luma->bytes[1], 0);
  EXPECT_EQ(tile.luma->bytes[2], 43);
  // For eight bits 1 << 8 doesn't fit in a byte and becomes 0. The second luma byte is 0 after the
  // first inversion, so it turns into 255.
  invert_luma(tile, 0);  // ybits 8: 255 - y
  EXPECT_EQ(tile.luma->bytes[1], 255);
}

TEST(TileCodec, KeysFollowBytesAndEveryDepth) {
  const image_t source = random_picture(64, 64, format_bgrx, 11);
  // Builds a new tile for each call, so equal keys can't come from state left by an earlier
  // conversion.
  const auto keys = [&](const image_quality_t& quality) {
    coded_tile_t tile;
    convert_tile(tile, quality, source, colour_kernel_table());
    compute_keys(tile);
    return std::pair{tile.luma_key, tile.chroma_key};
  };
  image_quality_t base_quality;
  base_quality.set_bits(subsampling_420, 8, 8);
  EXPECT_EQ(keys(base_quality), keys(base_quality));
  // Each differs in one depth or the subsampling only; the plane bytes of a
  // depth that is not reduced further stay the same.
  image_quality_t other_cbits;
  other_cbits.set_bits(subsampling_420, 8, 7);
  image_quality_t other_ybits;
  other_ybits.set_bits(subsampling_420, 7, 8);
  // The luma depth is 8 in both qualities, yet the luma keys differ because the chroma depth is
  // hashed as well. The next check shows the same for chroma keys and the luma depth.
  EXPECT_NE(keys(base_quality).first, keys(other_cbits).first);
  EXPECT_NE(keys(base_quality).second, keys(other_ybits).second);
  EXPECT_NE(keys(base_quality).first, keys(other_ybits).first);

  // Equal luma bytes at another depth: only the depth bytes tell them apart.
  coded_tile_t a;
  a.assign_quality(base_quality);
  coded_tile_t b;
  b.assign_quality(other_ybits);
  EXPECT_NE(luma_key(a), luma_key(b));
  coded_tile_t c;
  image_quality_t full_444;
  full_444.set_bits(subsampling_444, 8, 8);
  c.assign_quality(full_444);
  // Both depths are 8 here, so the subsampling byte added for 4:4:4 is what separates the keys.
  EXPECT_NE(luma_key(a), luma_key(c));
  coded_tile_t d;
  d.assign_quality(base_quality);
  // Separate tiles with equal content and quality must share their keys, or a cached plane would
  // never be found again.
  EXPECT_EQ(luma_key(a), luma_key(d));
  EXPECT_EQ(chroma_key(a), chroma_key(d));
}

std::vector<std::uint8_t> contents(const base::byte_buffer_t& buffer) {
  const std::uint8_t* p = buffer.peek(0);
  return std::vector<std::uint8_t>(p, p + buffer.size());
}

TEST(TileCodec, PackAndUnpackSentBlocks) {
  const image_t source = random_picture(64, 64, format_bgrx, 12);
  struct case_t {
    std::uint32_t subsampling;
    std::uint16_t keep, change;
    std::uint32_t luma_bytes, chroma_plane_bytes;
  };
  // Keeping 0x0F00 of 0xFFFF leaves 12 blocks: 12 * 256 = 3072 luma bytes and 12 * 64 = 768 per
  // chroma plane. Full 4:4:4 reaches 16 * 512 = 8192, and the last case keeps all blocks and so
  // packs none.
  for (const case_t c : {case_t{subsampling_420, 0, 0x0001, 256, 64},
                         case_t{subsampling_420, 0x0F00, 0xFFFF, 3072, 768},
                         case_t{subsampling_444, 0, 0x0001, 256, 512},
                         case_t{subsampling_444, 0, 0xFFFF, 4096, 8192},
                         case_t{subsampling_420, 0xFFFF, 0xFFFF, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.subsampling << " " << c.keep << " " << c.change);
    coded_tile_t tile;
    convert_tile(tile, level_quality(9, c.subsampling), source, colour_kernel_table());
    tile.set_masks(c.keep, c.change);
    EXPECT_EQ(packed_luma_bytes(tile.sent_mask()), c.luma_bytes);
    EXPECT_EQ(packed_chroma_plane_bytes(tile.sent_mask(), c.subsampling), c.chroma_plane_bytes);

    base::byte_buffer_t luma_out;
    base::byte_buffer_t chroma_out;
    {
      base::deflate_stream_t luma_stream(luma_out);
      base::deflate_stream_t chroma_stream(chroma_out);
      pack_luma(tile, luma_stream);
      pack_chroma(tile, chroma_stream);
      luma_stream.flush();
      chroma_stream.flush();
    }
    // The raw check reads from a copy, so luma_out is still whole when the tile is unpacked from
    // it further down.
    base::byte_buffer_t luma_in = luma_out;
    base::inflate_stream_t whole(luma_in);
    base::byte_buffer_t raw;
    if (luma_in.size() != 0) whole.read_all(raw);
    ASSERT_EQ(raw.size(), c.luma_bytes);
    if (c.change == 0x0001) {
      // The first segment is row 0, bytes 0 to 15; the second row 1.
      const std::vector<std::uint8_t> bytes = contents(raw);
      EXPECT_EQ(0, std::memcmp(bytes.data(), tile.luma->bytes.data(), 16));
      EXPECT_EQ(0, std::memcmp(bytes.data() + 16, tile.luma->bytes.data() + 64, 16));
    }

    coded_tile_t target;
    target.assign_quality(level_quality(9, c.subsampling));
    // 0x5A stands in blocks that aren't sent; it must survive the unpacking of luma and of both
    // chroma planes.
    target.luma->bytes.fill(0x5A);
    for (int p = 0; p < 2; ++p)
      std::memset(target.chroma->plane_data(p), 0x5A, target.chroma->plane_bytes());
    target.set_masks(c.keep, c.change);
    base::inflate_stream_t luma_stream(luma_out);
    base::inflate_stream_t chroma_stream(chroma_out);
    unpack_luma(target, luma_stream);
    unpack_chroma(target, chroma_stream);
    const std::uint16_t sent = tile.sent_mask();
    for (std::uint32_t i = 0; i < 4096; ++i) {
      // Turns a byte position into its block bit. Byte 1100 lies in row 17, which is band 1, at
      // column 12, which is block 0, so the bit is 4.
      const int bit = 4 * (i / 64 / 16) + (i % 64) / 16;
      const std::uint8_t want = ((sent >> bit) & 1) ? tile.luma->bytes[i] : 0x5A;
      ASSERT_EQ(target.luma->bytes[i], want) << i;
    }
    const std::uint32_t row_bytes = c.subsampling == subsampling_444 ? 128 : 32;
    const std::uint32_t band_rows = c.subsampling == subsampling_444 ? 16 : 8;
    for (int p = 0; p < 2; ++p) {
      for (std::uint32_t i = 0; i < tile.chroma->plane_bytes(); ++i) {
        // The same for chroma with its own row size. In 4:2:0, byte 300 lies in row 9, band 1, at
        // offset 12 of 32, block 1, which gives bit 5.
        const int bit = 4 * (i / row_bytes / band_rows) + (i % row_bytes) / (row_bytes / 4);
        const std::uint8_t want = ((sent >> bit) & 1) ? tile.chroma->plane_data(p)[i] : 0x5A;
        ASSERT_EQ(target.chroma->plane_data(p)[i], want) << p << "," << i;
      }
    }
  }
}

TEST(TileCodec, ShortStreamThrows) {
  coded_tile_t tile;
  tile.assign_quality(level_quality(9, subsampling_420));
  // Two sent blocks, whereas the stream below is written from a tile with one.
  tile.set_masks(0, 0x0003);
  base::byte_buffer_t out;
  {
    base::deflate_stream_t stream(out);
    coded_tile_t one = tile_at(0, 0);
    one.assign_quality(level_quality(9, subsampling_420));
    one.set_masks(0, 0x0001);
    pack_luma(one, stream);  // 256 bytes, the reader wants 512
    stream.flush();
  }
  base::inflate_stream_t stream(out);
  EXPECT_THROW(unpack_luma(tile, stream), tile_stream_exception_t);
  coded_tile_t bare;
  bare.set_masks(0, 1);
  // The missing planes are noticed before the stream is read, so it doesn't matter that the stream
  // is already used up.
  EXPECT_THROW(unpack_chroma(bare, stream), tile_stream_exception_t);
}

TEST(TileCodec, VpEightStepsTakeFullDepthPlanes) {
  const image_t source = random_picture(64, 64, format_bgrx, 13);
  coded_tile_t tile;
  convert_tile(tile, level_quality(9, subsampling_420), source, colour_kernel_table());
  vp8_encoder_t encoder(63);
  base::byte_buffer_t stream;
  encode_tile_vp8(tile, encoder, stream, true);
  ASSERT_GT(stream.size(), 4u);
  // Starts without planes, so decoding has to create them and record their quality.
  coded_tile_t decoded;
  vp8_decoder_t decoder;
  decode_tile_vp8(decoded, decoder, stream);
  // The decoder must take exactly what the encoder wrote, or a following tile would start at the
  // wrong byte.
  EXPECT_EQ(stream.size(), 0u);
  EXPECT_EQ(decoded.luma->quality.ybits(), 8);
  EXPECT_EQ(decoded.chroma->quality.cbits(), 8);
  EXPECT_EQ(decoded.chroma->plane_bytes(), 1024u);

  coded_tile_t wide;
  convert_tile(wide, level_quality(9, subsampling_444), source, colour_kernel_table());
  // A 4:4:4 tile has no byte-wide chroma samples, so it is refused before the encoder is called.
  EXPECT_THROW(encode_tile_vp8(wide, encoder, stream, true), tile_stream_exception_t);
}

}  // namespace
}  // namespace imaging
