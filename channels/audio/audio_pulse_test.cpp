// The whole way of session audio on a private PulseAudio server: a tone
// played into one null sink is captured from its monitor, framed, encoded,
// sent, gated, decoded and played into a second null sink, whose monitor
// must carry it again.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/files/temp_dir_test_util.h"
#include "channels/audio/audio_capture.h"
#include "channels/audio/audio_test_util.h"
#include "channels/audio/opus_codec.h"
#include "platform/audio/audio.h"
#include "platform/audio/audio_test_util.h"

// libpulse is not built with ThreadSanitizer: objects its own atomics hand
// between its threads look like races to it. Only ThreadSanitizer reads this.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulsecommon\nrace:libpulse.so\n";
}

namespace app {
namespace {

const audio_format_t stereo{audio_format_t::signed_int, 2, 16, 48000};

// The capture stream's PCM into the component, as the backend wires it.
class pcm_forwarder_t : public platform::i_audio_capture_sink_t {
 public:
  explicit pcm_forwarder_t(audio_capture_t& capture) : capture_(capture) {}
  void on_audio_frame(const std::uint8_t* pcm, std::size_t bytes) override {
    capture_.push_pcm(pcm, static_cast<std::uint32_t>(bytes));
  }
  void on_stream_stopped(const std::string&) override {}

 private:
  audio_capture_t& capture_;
};

// Decodes every encoded frame and notes whether it carries the tone.
class tone_listener_t : public i_audio_listener_t {
 public:
  void on_encoded(const base::auto_blob_t& packet) override {
    std::vector<std::uint8_t> pcm(3840);
    const bool ok = decoder_.decode(packet.data(), packet.size(), pcm.data(), 3840);
    std::lock_guard<std::mutex> guard(lock_);
    ++frames_;
    if (ok && test::tone_present(pcm, 1000)) ++tone_frames_;
  }
  int frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
  }
  int tone_frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return tone_frames_;
  }

 private:
  opus_decoder_t decoder_{stereo};
  std::mutex lock_;
  int frames_ = 0;
  int tone_frames_ = 0;
};

// 20 ms windows of recorded stereo s16 that carry the tone.
int tone_windows(const std::vector<std::uint8_t>& bytes) {
  int count = 0;
  for (std::size_t at = 0; at + 3840 <= bytes.size(); at += 3840) {
    const std::vector<std::uint8_t> window(bytes.begin() + at, bytes.begin() + at + 3840);
    if (test::tone_present(window, 1000)) ++count;
  }
  return count;
}

TEST(session_audio_pulse, a_tone_goes_from_one_sink_through_the_session_into_another) {
  // The tone and the recording live here, apart from any other run's.
  const base::test::temp_dir_t files;
  ASSERT_FALSE(files.path().empty());
  platform::test::pulse_server_t pulse;
  if (!pulse.running()) GTEST_SKIP() << pulse.problem();
  for (const char* program : {"pacat", "parec"}) {
    if (platform::test::find_program(program).empty()) {
      GTEST_SKIP() << program << " is not installed (Debian package pulseaudio-utils)";
    }
  }
  ASSERT_EQ(pulse.run({"pactl", "load-module", "module-null-sink", "sink_name=korvane_play",
                       "rate=48000"}),
            0);
  // A new sink may take the default; the tone's sink keeps it. Streams on
  // the default follow it, so it stays put for the whole test.
  ASSERT_EQ(pulse.run({"pactl", "set-default-sink", "korvane_null"}), 0);
  ASSERT_EQ(pulse.run({"pactl", "set-default-source", "korvane_null.monitor"}), 0);

  // A null sink renders ahead by its longest latency (seconds) until some
  // stream asks for less; a silent stream keeps it short for the test.
  auto output = platform::make_pulse_audio_playback("korvane_play");
  std::atomic<int> warm_pulls{0};
  auto warm = output->start({}, [&](std::int16_t*, std::size_t) {
    ++warm_pulls;
    return false;
  });
  ASSERT_NE(warm, nullptr);
  // Real time is five frames per 100 ms.
  for (int round = 0, last = 0; round < 40; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int now = warm_pulls.load();
    if (now - last >= 3) break;
    last = now;
  }

  test::audio_chain_t chain(output.get());
  audio_capture_t& capture = chain.capture;
  session_audio_t& playback = chain.playback;
  tone_listener_t checker;
  capture.add_listener(&checker);
  ASSERT_TRUE(chain.start());

  pcm_forwarder_t forwarder(capture);
  std::string problem;
  auto source = platform::start_pulse_audio_capture(forwarder, problem);
  ASSERT_NE(source, nullptr) << problem;
  // What playback puts into the second sink, recorded from its monitor for
  // a fixed span around the tone.
  const std::string recorded = files / "played.raw";
  // Joined on every way out of the test.
  std::jthread recorder([&] {
    pulse.run({"timeout", "-s", "INT", "4", "parec", "--raw", "--format=s16le", "--rate=48000",
               "--channels=2", "--device=korvane_play.monitor", recorded});
  });

  // Silence first, so that playback runs before the tone begins.
  for (int round = 0; round < 500 && !playback.playing(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(playback.playing());
  ASSERT_EQ(checker.tone_frames(), 0);

  constexpr int tone_frames = 50;  // one second
  const std::string file = files / "tone.raw";
  {
    const auto samples = test::tone_samples(960 * tone_frames, 1000, 12000);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * 2));
  }
  ASSERT_EQ(pulse.run({"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000",
                       "--channels=2", "--device=korvane_null", file}),
            0);
  std::remove(file.c_str());
  recorder.join();
  std::vector<std::uint8_t> played;
  {
    std::ifstream in(recorded, std::ios::binary);
    played.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(recorded.c_str());

  source.reset();
  capture.remove_listener(&checker);
  chain.stop();

  EXPECT_GE(checker.tone_frames(), tone_frames * 9 / 10) << "of " << checker.frames();
  EXPECT_LE(checker.tone_frames(), tone_frames + 2);
  const int heard = tone_windows(played);
  EXPECT_GE(heard, tone_frames * 8 / 10) << "windows of the tone in the second sink";
  EXPECT_LE(heard, tone_frames + 2);
}

}  // namespace
}  // namespace app
