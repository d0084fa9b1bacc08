#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"

namespace {

// A 1 kHz tone of `frames` stereo frames at 48 kHz, s16le, in a file.
std::string write_tone(const std::string& path, int frames) {
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    const auto value = static_cast<std::int16_t>(
        12000 * std::sin(2 * 3.14159265358979 * 1000 * i / 48000.0 + 0.3));
    out.write(reinterpret_cast<const char*>(&value), 2);
    out.write(reinterpret_cast<const char*>(&value), 2);
  }
  return path;
}

// Frames from the first to the last sample frame that is not silent.
std::size_t sounding_frames(const std::vector<std::uint8_t>& bytes) {
  const std::size_t frames = bytes.size() / 4;
  auto loud = [&](std::size_t f) {
    std::int16_t left = 0;
    std::memcpy(&left, bytes.data() + f * 4, 2);
    return std::abs(left) > 200;
  };
  std::size_t first = frames;
  std::size_t last = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    if (!loud(f)) continue;
    first = std::min(first, f);
    last = f;
  }
  return first == frames ? 0 : last - first + 1;
}

TEST(pulse_audio, a_tone_played_into_the_null_sink_is_captured_from_its_monitor) {
  platform::test::pulse_server_t pulse;
  if (!pulse.running()) GTEST_SKIP() << pulse.problem();
  if (platform::test::find_program("pacat").empty()) {
    GTEST_SKIP() << "pacat is not installed (Debian package pulseaudio-utils)";
  }
  platform::test::recording_audio_sink_t sink;
  std::string problem;
  auto capture = platform::start_pulse_audio_capture(sink, problem);
  ASSERT_NE(capture, nullptr) << problem;
  // The stream runs before the tone starts.
  ASSERT_TRUE(sink.wait_bytes(4 * 960, std::chrono::seconds(5)));

  constexpr int tone_frames = 24000;  // 500 ms
  const std::string file = write_tone("pulse_audio_test_tone.raw", tone_frames);
  ASSERT_EQ(pulse.run({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                       "--channels=2", "--device=korvane_null", file}),
            0);
  std::remove(file.c_str());
  // The last pushes of the tone arrive within a few fragments.
  const std::size_t have = sink.bytes().size();
  sink.wait_bytes(have + 4 * 48000 / 5, std::chrono::seconds(3));
  capture.reset();

  const std::vector<std::uint8_t> bytes = sink.bytes();
  EXPECT_EQ(bytes.size() % 4, 0u);
  EXPECT_GT(sink.pushes(), 1u);
  const std::size_t sounding = sounding_frames(bytes);
  EXPECT_NEAR(static_cast<double>(sounding), tone_frames, 960) << "frames of tone";
  EXPECT_TRUE(sink.stops().empty());
}

TEST(pulse_audio, the_stream_ends_with_its_server) {
  platform::test::recording_audio_sink_t sink;
  std::unique_ptr<platform::i_audio_capture_t> capture;
  {
    platform::test::pulse_server_t pulse;
    if (!pulse.running()) GTEST_SKIP() << pulse.problem();
    std::string problem;
    capture = platform::start_pulse_audio_capture(sink, problem);
    ASSERT_NE(capture, nullptr) << problem;
    ASSERT_TRUE(sink.wait_bytes(4, std::chrono::seconds(5)));
  }
  for (int round = 0; round < 300 && sink.stops().empty(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(sink.stops().size(), 1u);
  capture.reset();
}

TEST(pulse_audio, without_a_server_the_capture_does_not_start) {
  platform::test::scoped_env_t server("PULSE_SERVER", "unix:/nonexistent/korvane/native");
  platform::test::recording_audio_sink_t sink;
  std::string problem;
  EXPECT_EQ(platform::start_pulse_audio_capture(sink, problem), nullptr);
  EXPECT_FALSE(problem.empty());
}

TEST(audio_fakes, pulled_playback_plays_silence_when_nothing_comes) {
  platform::test::pulled_audio_playback_t playback;
  int calls = 0;
  auto stream = playback.start({}, [&](std::int16_t* samples, std::size_t frames) {
    ++calls;
    if (calls == 2) return false;
    for (std::size_t i = 0; i < frames * 2; ++i) samples[i] = 7;
    return true;
  });
  const auto samples = playback.pull_frames(3);
  ASSERT_EQ(samples.size(), 3u * 960u * 2u);
  EXPECT_EQ(samples[0], 7);
  EXPECT_EQ(samples[960 * 2], 0);
  EXPECT_EQ(samples[2 * 960 * 2], 7);
  EXPECT_EQ(playback.empty_pulls, 1);
  stream.reset();
  EXPECT_FALSE(playback.running());
  EXPECT_TRUE(playback.pull_frames(1).empty());
}

}  // namespace
