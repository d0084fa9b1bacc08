#pragma once
// Helpers of the session audio tests: tone frames, a Goertzel detector of
// one frequency, and a packet link that hands what is sent straight to the
// handlers installed on it, as the peer's channel would after the wire,
// and the whole way of session audio in one process.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/dispatch/dispatch_test_util.h"
#include "base/dispatch/event_dispatcher.h"

#include "base/memory/byte_buffer.h"
#include "base/sync/wake_pipe.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_handler_table.h"
#include "base/wire/packet_registry.h"
#include "channels/audio/audio_capture.h"
#include "channels/audio/audio_gate.h"
#include "channels/audio/audio_sender.h"
#include "channels/audio/session_audio.h"
#include "protocol/channel/packet_link.h"

namespace app::test {

constexpr double tone_pi = 3.14159265358979323846;

// Interleaved stereo s16 of a sine, continuing from sample frame `start`.
inline std::vector<std::int16_t> tone_samples(std::size_t frames, double hz, double amplitude,
                                              std::size_t start = 0) {
  std::vector<std::int16_t> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(start + i) / 48000.0;
    const auto value = static_cast<std::int16_t>(amplitude * std::sin(2 * tone_pi * hz * t));
    out[2 * i] = out[2 * i + 1] = value;
  }
  return out;
}

inline std::vector<std::uint8_t> as_bytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// Whether the left channel of interleaved stereo s16 carries `hz` as its
// main component, loud enough to be no rounding noise.
inline bool tone_present(const std::int16_t* samples, std::size_t frames, double hz) {
  if (frames == 0) return false;
  const double coefficient = 2 * std::cos(2 * tone_pi * hz / 48000.0);
  double s1 = 0, s2 = 0, energy = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = samples[2 * i];
    energy += x * x;
    const double s0 = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  const double n = static_cast<double>(frames);
  const double rms = std::sqrt(energy / n);
  // A pure tone gives a ratio near 1; noise spread over the band near 0.
  return rms > 300 && power / (n / 2 * energy) > 0.5;
}

inline bool tone_present(const std::vector<std::uint8_t>& frame, double hz) {
  std::vector<std::int16_t> samples(frame.size() / 2);
  std::memcpy(samples.data(), frame.data(), samples.size() * 2);
  return tone_present(samples.data(), samples.size() / 2, hz);
}

// What is sent is written out and read back through the handlers' own
// factories, then dispatched on the sending thread.
class loopback_link_t final : public i_packet_link_t {
 public:
  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    base::byte_buffer_t buffer;
    base::prot::data_writer_be_t writer(buffer);
    registry_.write_packet(packet, writer);
    const std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    const std::uint8_t* at = buffer.peek(size);
    sent.push_back({std::vector<std::uint8_t>(at, at + size), queue});
    if (!registry_.has_factory(packet.id())) return;
    base::prot::data_reader_be_t reader(at, size);
    // Handlers never send, so they run under the lock.
    if (auto copy = registry_.read_packet(reader)) handlers_.dispatch(copy);
  }
  packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t& binder) override {
    std::lock_guard<std::mutex> guard(lock_);
    binder.get()->register_factory(registry_);
    handlers_.set_handler(binder);
  }
  void remove_handler(const base::prot::packet_handler_t& binder) override {
    std::lock_guard<std::mutex> guard(lock_);
    registry_.remove_factory(binder.packet_id());
    handlers_.remove_handler(binder);
  }

  struct sent_t {
    std::vector<std::uint8_t> bytes;
    std::uint8_t queue;
  };
  std::vector<sent_t> taken() {
    std::lock_guard<std::mutex> guard(lock_);
    return sent;
  }

 private:
  std::mutex lock_;
  base::prot::packet_registry_t registry_;
  base::prot::packet_handler_table_t handlers_;
  std::vector<sent_t> sent;
};

// Capture, sender, loopback link, gate and playback into `output`, on a
// dispatcher of their own.
class audio_chain_t {
 public:
  explicit audio_chain_t(platform::i_audio_playback_factory_t* output)
      : playback(output, &dispatcher, 0, 1), gate(&link, &dispatcher, &wake, &playback) {
    dispatcher.start();
  }
  ~audio_chain_t() { stop(); }
  audio_chain_t(const audio_chain_t&) = delete;
  audio_chain_t& operator=(const audio_chain_t&) = delete;

  // True once the capture component runs (bounded wait).
  bool start() {
    base::test::on_control_thread(dispatcher, [&] {
      playback.start();
      gate.start();
    });
    sender = std::make_unique<audio_sender_t>(&link, &capture);
    for (int round = 0; round < 1000 && !capture.running(); ++round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return capture.running();
  }
  void stop() {
    if (!dispatcher.is_running()) return;
    sender.reset();
    base::test::on_control_thread(dispatcher, [&] {
      gate.stop();
      playback.stop();
      capture.stop();
    });
    dispatcher.stop();
  }

  base::event_dispatcher_t dispatcher{1};
  base::wake_pipe_t wake;
  loopback_link_t link;
  session_audio_t playback;
  audio_gate_t gate;
  audio_capture_t capture{&dispatcher, 1};
  std::unique_ptr<audio_sender_t> sender;
};

}  // namespace app::test
