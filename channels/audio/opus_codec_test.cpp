/*
 * Checks the codec wrappers against the real libopus: the bitrate rule, the construction errors, a
 * tone sent through both directions, and the decoder's handling of short, malformed and missized
 * input. Sound is judged by detecting the tone's frequency, not by comparing samples, because Opus
 * is lossy.
 */
#include "channels/audio/opus_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "channels/audio/audio_test_util.h"

namespace app {
namespace {

const audio_format_t stereo{audio_format_t::signed_int, 2, 16, 48000};

TEST(opus_codec, quality_sets_the_bitrate_by_the_single_precision_rule) {
  opus_encoder_t encoder(1, stereo);
  struct case_t {
    std::uint32_t quality;
    std::int32_t bitrate;
  };
  // (int)(q / 63.0f * 511500.0f) + 500, with the float product truncated.
  const case_t cases[] = {{0, 500},     {1, 8619},    {31, 252190},
                          {32, 260309}, {62, 503880}, {63, 512000}};
  // Quality 31 comes to 251690.47 before the cast, hence 251690 + 500 = 252190. Reading the rate
  // back shows that libopus took the value unchanged.
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(opus_encoder_t::bitrate_for_quality(c.quality), c.bitrate);
    EXPECT_TRUE(encoder.set_quality(c.quality));
    EXPECT_EQ(encoder.bitrate(), c.bitrate) << "as the encoder reports it";
  }
  // Quality 10 sets a known rate first, so that a refused call can be seen to leave it alone.
  encoder.set_quality(10);
  const std::int32_t before = encoder.bitrate();
  EXPECT_FALSE(encoder.set_quality(64));
  EXPECT_EQ(encoder.bitrate(), before);
  encoder.set_auto_bitrate();
  EXPECT_NE(encoder.bitrate(), before);
}

TEST(opus_codec, unsupported_rates_fail_to_construct_with_their_texts) {
  // 44100 Hz is a common rate that Opus does not take; the rest of the layout is valid, so the
  // rate alone causes the failure.
  const audio_format_t odd{audio_format_t::signed_int, 2, 16, 44100};
  try {
    opus_encoder_t encoder(1, odd);
    ADD_FAILURE() << "encoder built";
  } catch (const base::construct_exception_t& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid bitrate in encoder.");
  }
  try {
    opus_decoder_t decoder(odd);
    ADD_FAILURE() << "decoder built";
  } catch (const base::construct_exception_t& e) {
    EXPECT_EQ(std::string(e.what()), "Invalid bitrate in decoder.");
  }
}

TEST(opus_codec, a_tone_survives_encoding_and_decoding) {
  // Mode 1 selects the general audio coding and 3 the speech coding, so both branches of the
  // constructor are run.
  for (std::int32_t mode : {1, 3}) {
    SCOPED_TRACE(mode);
    opus_encoder_t encoder(mode, stereo);
    opus_decoder_t decoder(stereo);
    int heard = 0;
    constexpr int frames = 20;
    for (int f = 0; f < frames; ++f) {
      // Frame f starts at sample 960 * f, which keeps the sine's phase unbroken across frames; a
      // jump at the borders would add other frequencies.
      const auto pcm = test::as_bytes(test::tone_samples(960, 1000, 10000, 960u * f));
      ASSERT_EQ(pcm.size(), 3840u);
      base::auto_blob_t packet;
      ASSERT_TRUE(encoder.encode({&stereo, 3840, pcm.data()}, packet));
      EXPECT_GT(packet.size(), 0u);
      EXPECT_LE(packet.size(), 3840u);
      std::vector<std::uint8_t> out(3840);
      ASSERT_TRUE(decoder.decode(packet.data(), packet.size(), out.data(), 3840));
      // The codec's look-ahead delays the first frame.
      if (f > 0 && test::tone_present(out, 1000)) ++heard;
    }
    // All frames but the skipped first must carry the tone, which makes 19 of 20.
    EXPECT_EQ(heard, frames - 1);
  }
}

TEST(opus_codec, a_shorter_packet_leaves_the_rest_of_the_frame_silent) {
  opus_encoder_t encoder(1, stereo);
  opus_decoder_t decoder(stereo);
  // The 0x55 filling tells bytes the decoder cleared from bytes it never touched.
  std::vector<std::uint8_t> out(3840, 0x55);
  for (int f = 0; f < 3; ++f) {
    // 10 ms of tone: a packet of half a frame.
    const auto pcm = test::as_bytes(test::tone_samples(480, 1000, 10000, 480u * f));
    base::auto_blob_t packet;
    ASSERT_TRUE(encoder.encode({&stereo, 1920, pcm.data()}, packet));
    std::fill(out.begin(), out.end(), std::uint8_t{0x55});
    ASSERT_TRUE(decoder.decode(packet.data(), packet.size(), out.data(), 3840));
  }
  // 480 samples of 4 bytes fill the first 1920 bytes; the rest must be zero.
  EXPECT_TRUE(std::all_of(out.begin() + 1920, out.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_FALSE(std::all_of(out.begin(), out.begin() + 1920, [](std::uint8_t b) { return b == 0; }));
}

TEST(opus_codec, the_decoder_refuses_bad_packets_and_wrong_sizes) {
  opus_decoder_t decoder(stereo);
  std::vector<std::uint8_t> out(3840, 0x55);
  struct case_t {
    const char* title;
    std::vector<std::uint8_t> packet;
    std::uint32_t out_size;
  };
  // The 10 ms case fails on its output size, before the packet is looked at; the malformed one
  // gets as far as libopus.
  const case_t cases[] = {
      {"an empty packet", {}, 3840},
      {"a frame of 10 ms asked for", {0xfc, 0xff, 0xfe}, 1920},
      // Code 3 with a frame count of 0 is invalid.
      {"a malformed packet", {0x03, 0x00}, 3840},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_FALSE(decoder.decode(c.packet.data(), static_cast<std::uint32_t>(c.packet.size()),
                                out.data(), c.out_size));
  }
}

}  // namespace
}  // namespace app
