// Session audio: Opus encoding and decoding of one 20 ms stereo frame, and
// the whole way of a frame from the capture push through framing, encoding,
// the gate, decoding and the playback reserve to the output's pull, one
// 20 ms tick per iteration (simulated time: one push and one pull a tick).

#include <benchmark/benchmark.h>

#include "channels/audio/audio_test_util.h"
#include "channels/audio/opus_codec.h"
#include "channels/audio/session_audio.h"
#include "platform/audio/audio_test_util.h"

namespace {

const app::audio_format_t stereo{app::audio_format_t::signed_int, 2, 16, 48000};

std::vector<std::uint8_t> tone_frame(int index) {
  return app::test::as_bytes(app::test::tone_samples(960, 1000, 8000, 960u * index));
}

void BM_opus_encode_20ms_stereo(benchmark::State& state) {
  app::opus_encoder_t encoder(1, stereo);
  encoder.set_quality(static_cast<std::uint32_t>(state.range(0)));
  std::vector<std::vector<std::uint8_t>> frames;
  for (int i = 0; i < 50; ++i) frames.push_back(tone_frame(i));
  std::size_t i = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    base::auto_blob_t packet;
    encoder.encode({&stereo, 3840, frames[i++ % frames.size()].data()}, packet);
    bytes += packet.size();
    benchmark::DoNotOptimize(packet);
  }
  state.counters["packet_bytes"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_opus_encode_20ms_stereo)->Arg(31)->Arg(63)->Unit(benchmark::kMicrosecond);

void BM_opus_decode_20ms_stereo(benchmark::State& state) {
  app::opus_encoder_t encoder(1, stereo);
  encoder.set_quality(static_cast<std::uint32_t>(state.range(0)));
  std::vector<base::auto_blob_t> packets;
  for (int i = 0; i < 50; ++i) {
    const auto pcm = tone_frame(i);
    base::auto_blob_t packet;
    encoder.encode({&stereo, 3840, pcm.data()}, packet);
    packets.push_back(packet);
  }
  app::opus_decoder_t decoder(stereo);
  std::vector<std::uint8_t> out(3840);
  std::size_t i = 0;
  for (auto _ : state) {
    const base::auto_blob_t& packet = packets[i++ % packets.size()];
    decoder.decode(packet.data(), packet.size(), out.data(), 3840);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_opus_decode_20ms_stereo)->Arg(31)->Arg(63)->Unit(benchmark::kMicrosecond);

void BM_audio_through_the_reserve(benchmark::State& state) {
  platform::test::pulled_audio_playback_t output;
  app::test::audio_chain_t chain(&output);
  if (!chain.start()) {
    state.SkipWithError("capture did not start");
    return;
  }
  app::session_audio_t& playback = chain.playback;
  const auto pcm = tone_frame(0);
  std::int64_t tick = 0;
  std::int64_t played = 0;
  double latency_ticks = 0;
  std::int64_t measured = 0;
  for (auto _ : state) {
    chain.capture.push_pcm(pcm.data(), 3840);
    if (output.running()) {
      const int empty_before = output.empty_pulls;
      output.pull_frames(1);
      if (output.empty_pulls == empty_before) {
        ++played;
        // Frames leave in order: the one played now is number
        // played + dropped - 1, pushed at that tick.
        const std::int64_t index = played + static_cast<std::int64_t>(playback.dropped()) - 1;
        // Steady state only: after the start reserve has been cut down.
        if (tick > 100) {
          latency_ticks += static_cast<double>(tick - index);
          ++measured;
        }
      }
    }
    ++tick;
  }
  state.counters["reserve_latency_ms"] =
      measured > 0 ? latency_ticks / static_cast<double>(measured) * 20 : 0;
  state.counters["dropped"] = static_cast<double>(playback.dropped());
  chain.stop();
}
BENCHMARK(BM_audio_through_the_reserve)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
