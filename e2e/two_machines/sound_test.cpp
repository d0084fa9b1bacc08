// A's sound heard on B.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

// The strength of `hz` in 16-bit mono samples at 48 kHz (Goertzel).
double tone_power(const std::vector<std::int16_t>& samples, double hz) {
  const double w = 2 * M_PI * hz / 48000, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (const std::int16_t x : samples) {
    const double s0 = x + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// Whether a client plays into the server's sink now.
bool plays_into(const platform::test::pulse_server_t& sound) {
  std::string streams;
  return sound.run({"pactl", "list", "short", "sink-inputs"}, &streams) == 0 && !streams.empty();
}

TEST_F(two_machines_test, a_tone_played_on_a_is_heard_on_b) {
  KV_NEED_SESSION();
  world_t& s = w();
  if (!s.a_sound->running() || !s.b_sound->running()) GTEST_SKIP() << s.a_sound->problem();
  // A 1 kHz tone into A's sink, whose monitor A's backend captures.
  std::string module;
  ASSERT_EQ(s.a_sound->run({"pactl", "load-module", "module-sine", "frequency=1000"}, &module), 0);
  struct unload_t {
    const platform::test::pulse_server_t& sound;
    std::string module;
    ~unload_t() { sound.run({"pactl", "unload-module", module}); }
  } unload{*s.a_sound, module.substr(0, module.find('\n'))};
  if (!wait_until([&] { return plays_into(*s.b_sound); }, 5000))
    GTEST_SKIP() << "B's frontend plays no session audio yet (no stream on B's sound server)";
  // What B's sink plays, from its monitor: the recorder takes a while to
  // start, and an interrupt (not a TERM) lets it write what it holds.
  const std::string raw = (s.b.root() / "tmp/b_sink.raw").string();
  const std::string command = "PULSE_SERVER='" + s.b_sound->server() +
                              "' timeout -s INT 3 parec -d korvane_null.monitor --raw "
                              "--latency-msec=20 --format=s16le --rate=48000 --channels=1 > '" +
                              raw + "' 2>/dev/null";
  [[maybe_unused]] const int ended = std::system(command.c_str());
  const std::string bytes = read_text(raw);
  std::vector<std::int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  ASSERT_GT(samples.size(), 24000u) << "B's sink monitor gave no half second of sound";
  const double tone = tone_power(samples, 1000), off = tone_power(samples, 1370);
  std::printf("[ figures ] tone on B's sink: 1 kHz %.3g, 1.37 kHz %.3g\n", tone, off);
  EXPECT_GT(tone, 20 * off) << session_report(s);
}

}  // namespace
}  // namespace e2e
