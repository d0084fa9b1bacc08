#include "imaging/vp8/vp8_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace imaging {
namespace {

struct planes_t {
  std::array<std::uint8_t, 4096> luma{};
  std::array<std::uint8_t, 1024> chroma1{};
  std::array<std::uint8_t, 1024> chroma2{};
};

// A smooth gradient that moves with `step`, like video.
planes_t picture(int step) {
  planes_t planes;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      planes.luma[y * 64 + x] = static_cast<std::uint8_t>(2 * x + y + step);
  }
  for (int i = 0; i < 1024; ++i) {
    planes.chroma1[i] = static_cast<std::uint8_t>(100 + i % 32);
    planes.chroma2[i] = static_cast<std::uint8_t>(150 - i / 32);
  }
  return planes;
}

int mean_luma_error(const planes_t& a, const planes_t& b) {
  int sum = 0;
  for (int i = 0; i < 4096; ++i) sum += std::abs(a.luma[i] - b.luma[i]);
  return sum / 4096;
}

TEST(Vp8Codec, QualitySetsTheMinimumQuantizer) {
  struct case_t {
    std::uint32_t quality, quantizer;
  };
  for (const case_t c :
       {case_t{0, 63}, case_t{15, 48}, case_t{63, 0}, case_t{64, 0}, case_t{0xFFFFFFFF, 0}}) {
    vp8_encoder_t encoder(c.quality);
    EXPECT_EQ(encoder.min_quantizer(), c.quantizer) << c.quality;
    vp8_encoder_t later(30);
    later.set_quality(c.quality);
    EXPECT_EQ(later.min_quantizer(), c.quantizer) << c.quality;
  }
}

TEST(Vp8Codec, RecordsDecodeInOrder) {
  for (const bool fastest : {false, true}) {
    vp8_encoder_t encoder(50);
    base::byte_buffer_t stream;
    const planes_t first = picture(0);
    const planes_t second = picture(3);
    encoder.encode_tile(first.luma.data(), first.chroma1.data(), first.chroma2.data(), stream,
                        fastest);
    const std::uint32_t first_size = stream.size();
    encoder.set_quality(55);  // a running stream takes a new quality
    encoder.encode_tile(second.luma.data(), second.chroma1.data(), second.chroma2.data(), stream,
                        fastest);
    EXPECT_EQ(encoder.frame_count(), 2);
    ASSERT_GT(first_size, 4u);
    ASSERT_GT(stream.size(), first_size + 4);

    const std::uint32_t total = stream.size();
    vp8_decoder_t decoder;
    planes_t out;
    ASSERT_TRUE(
        decoder.decode_tile(stream, out.luma.data(), out.chroma1.data(), out.chroma2.data()));
    EXPECT_EQ(stream.size(), total - first_size);  // the buffer starts at the second record
    EXPECT_LE(mean_luma_error(out, first), 3);
    ASSERT_TRUE(
        decoder.decode_tile(stream, out.luma.data(), out.chroma1.data(), out.chroma2.data()));
    EXPECT_LE(mean_luma_error(out, second), 3);
    EXPECT_EQ(stream.size(), 0u);
  }
}

TEST(Vp8Codec, BrokenRecordsLeaveThePlanes) {
  vp8_encoder_t encoder(40);
  base::byte_buffer_t stream;
  const planes_t frame = picture(0);
  encoder.encode_tile(frame.luma.data(), frame.chroma1.data(), frame.chroma2.data(), stream, true);
  const std::uint32_t key_size = stream.size();
  const planes_t next = picture(1);
  encoder.encode_tile(next.luma.data(), next.chroma1.data(), next.chroma2.data(), stream, true);
  stream.consume(key_size);  // the decoder meets an inter frame first

  planes_t out;
  out.luma.fill(7);
  vp8_decoder_t decoder;
  EXPECT_FALSE(
      decoder.decode_tile(stream, out.luma.data(), out.chroma1.data(), out.chroma2.data()));
  EXPECT_EQ(out.luma[0], 7);
  EXPECT_EQ(stream.size(), 0u);

  // A length past the buffer, and a buffer without a length: nothing consumed.
  const std::vector<std::vector<std::uint8_t>> broken = {{0, 0, 1, 0, 1, 2, 3}, {0, 0}};
  for (const auto& bytes : broken) {
    base::byte_buffer_t in;
    in.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_THROW(decoder.decode_tile(in, out.luma.data(), out.chroma1.data(), out.chroma2.data()),
                 vp8_record_exception_t);
    EXPECT_EQ(in.size(), bytes.size());
  }
}

// libvpx allocates for the size a key frame's header claims before it decodes
// anything: a record whose key frame is not 64 x 64 never reaches it.
TEST(Vp8Codec, KeyFramesOfAnotherSizeThanATileAreRefusedUnread) {
  vp8_encoder_t encoder(40);
  base::byte_buffer_t stream;
  const planes_t frame = picture(0);
  encoder.encode_tile(frame.luma.data(), frame.chroma1.data(), frame.chroma2.data(), stream, true);
  const std::vector<std::uint8_t> record(stream.peek(stream.size()),
                                         stream.peek(stream.size()) + stream.size());
  ASSERT_GE(record.size(), 14u);
  ASSERT_EQ(record[4] & 1, 0);  // the first frame is a key frame
  struct case_t {
    const char* what;
    std::size_t at;
    std::vector<std::uint8_t> bytes;
  };
  // Offsets count the record's 4-byte length: the size fields sit at 10 and 12.
  const case_t cases[] = {
      {"16383 x 16383", 10, {0xff, 0x3f, 0xff, 0x3f}},
      {"65 wide", 10, {65, 0}},
      {"63 high", 12, {63, 0}},
      {"32 x 32", 10, {32, 0, 32, 0}},
      {"no start code", 7, {0x9d, 0x01, 0x2b}},
  };
  for (const case_t& c : cases) {
    std::vector<std::uint8_t> bytes = record;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
    base::byte_buffer_t in;
    in.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    vp8_decoder_t decoder;
    planes_t out;
    EXPECT_THROW(decoder.decode_tile(in, out.luma.data(), out.chroma1.data(), out.chroma2.data()),
                 vp8_record_exception_t)
        << c.what;
    EXPECT_EQ(in.size(), bytes.size()) << c.what;
  }
  // A key frame cut short of its size fields: refused too.
  const std::vector<std::uint8_t> short_key = {0,         0,         0,    6,    record[4],
                                               record[5], record[6], 0x9d, 0x01, 0x2a};
  base::byte_buffer_t in;
  in.append(short_key.data(), static_cast<std::uint32_t>(short_key.size()));
  vp8_decoder_t decoder;
  planes_t out;
  EXPECT_THROW(decoder.decode_tile(in, out.luma.data(), out.chroma1.data(), out.chroma2.data()),
               vp8_record_exception_t);
  // The scaling bits above the 14 size bits leave the size 64 x 64; the record decodes.
  std::vector<std::uint8_t> scaled = record;
  scaled[11] |= 0x40;
  base::byte_buffer_t good;
  good.append(scaled.data(), static_cast<std::uint32_t>(scaled.size()));
  EXPECT_TRUE(decoder.decode_tile(good, out.luma.data(), out.chroma1.data(), out.chroma2.data()));
  EXPECT_LE(mean_luma_error(out, frame), 3);
}

}  // namespace
}  // namespace imaging
