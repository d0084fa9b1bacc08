#include "channels/audio/audio_framer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace app {
namespace {

class frames_t : public i_audio_frame_sink_t {
 public:
  void on_frame(const pcm_frame_t& frame) override {
    frames.emplace_back(frame.bytes, frame.bytes + frame.size);
    format = frame.format;
  }
  std::vector<std::vector<std::uint8_t>> frames;
  const audio_format_t* format = nullptr;
};

const audio_format_t stereo{audio_format_t::signed_int, 2, 16, 48000};

TEST(audio_framer, frame_size_and_limit_of_the_formats) {
  frames_t sink;
  audio_framer_t framer(&sink, stereo, 20);
  EXPECT_EQ(framer.frame_size(), 3840u);
  EXPECT_EQ(framer.limit(), 15360u);
  const audio_format_t mono{audio_format_t::signed_int, 1, 16, 48000};
  audio_framer_t mono_framer(&sink, mono, 20);
  EXPECT_EQ(mono_framer.frame_size(), 1920u);
  audio_format_t format;
  ASSERT_TRUE(audio_format_for_mode(1, format));
  EXPECT_EQ(format.frame_bytes(20), 3840u);
  ASSERT_TRUE(audio_format_for_mode(2, format));
  EXPECT_EQ(format.channels, 1u);
  EXPECT_FALSE(audio_format_for_mode(5, format));
}

TEST(audio_framer, hands_on_every_whole_frame_and_drops_what_would_overflow) {
  struct case_t {
    const char* title;
    std::vector<std::uint32_t> pushes;
    std::size_t frames;
    std::uint32_t kept;
  };
  const case_t cases[] = {
      {"4096 bytes give one frame and keep 256", {4096}, 1, 256},
      {"every frame of a large push leaves", {3 * 3840 + 100}, 3, 100},
      {"small pushes add up", {1000, 1000, 1000, 1000}, 1, 160},
      {"a push reaching the limit exactly is dropped", {15360}, 0, 0},
      {"one byte below the limit is taken", {15359}, 3, 3839},
      {"the limit counts what waits", {3000, 12360}, 0, 3000},
      {"an empty push does nothing", {0}, 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.title);
    frames_t sink;
    audio_framer_t framer(&sink, stereo, 20);
    std::uint32_t total = 0;
    for (std::uint32_t n : c.pushes) {
      std::vector<std::uint8_t> bytes(n);
      std::iota(bytes.begin(), bytes.end(), static_cast<std::uint8_t>(total));
      framer.push(bytes.data(), n);
      total += n;
    }
    EXPECT_EQ(sink.frames.size(), c.frames);
    EXPECT_EQ(framer.buffered(), c.kept);
    for (const auto& frame : sink.frames) EXPECT_EQ(frame.size(), 3840u);
    if (!sink.frames.empty()) {
      EXPECT_EQ(sink.format->channels, 2u);
    }
  }
}

TEST(audio_framer, frames_carry_the_bytes_in_order) {
  frames_t sink;
  audio_framer_t framer(&sink, stereo, 20);
  std::vector<std::uint8_t> all(3 * 3840);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  // Pushes of an odd size make frames straddle pushes and the ring's end.
  for (std::size_t at = 0; at < all.size(); at += 1111) {
    const std::size_t n = std::min<std::size_t>(1111, all.size() - at);
    framer.push(all.data() + at, static_cast<std::uint32_t>(n));
  }
  ASSERT_EQ(sink.frames.size(), 3u);
  for (std::size_t f = 0; f < 3; ++f) {
    EXPECT_TRUE(std::equal(sink.frames[f].begin(), sink.frames[f].end(), all.begin() + f * 3840));
  }
}

}  // namespace
}  // namespace app
