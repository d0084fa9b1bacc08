// The prioritised send buffer: 100-byte entries pushed round-robin into
// queues 1, 3 and 5 and sent as frames whenever a frame's worth waits, over
// an endpoint that drops what it is given. Beside it the same entries
// written one frame each straight to the endpoint, and a plain memcpy of
// their bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "net/framing/packet_endpoint.h"
#include "relay/vconn/send_buffer.h"

namespace {

constexpr uint32_t entry_size = 100;
constexpr uint32_t queues[] = {1, 3, 5};

class sink_endpoint_t : public tqnet::packet_endpoint_t {
 public:
  sink_endpoint_t() : packet_endpoint_t(tqnet::framing_varint) {}
  void request_send_notification() override {}
  uint32_t write(const void*, uint32_t length) override {
    bytes += length;
    return length;
  }
  uint32_t read(void*, uint32_t) override { return 0; }
  uint64_t bytes = 0;
};

// Runs `body` on a fiber of a fresh scheduler.
template <class F>
void on_fiber(F body) {
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] { body(); });
  scheduler.run();
}

void send_buffer_entries(benchmark::State& state) {
  on_fiber([&] {
    sink_endpoint_t endpoint;
    tqnet::send_buffer_ref_t buffer(new tqnet::send_buffer_t(&endpoint, true));
    const fiber::msg_ref_t notification(new tqnet::packet_endpoint_t::send_ntf_msg_t(&endpoint));
    uint8_t entry[entry_size];
    std::memset(entry, 0x5a, sizeof entry);
    uint32_t queued = 0;
    for (auto _ : state) {
      for (uint32_t q : queues) buffer->push_blob(entry, entry_size, q, 0);
      queued += 3 * entry_size;
      if (queued >= buffer->frame_budget()) {
        buffer->filter(notification);
        queued = 0;
      }
    }
    buffer->drain();
    state.SetItemsProcessed(state.iterations() * 3);
    state.SetBytesProcessed(state.iterations() * 3 * entry_size);
    state.counters["level"] = buffer->level();
    state.counters["wire_bytes_per_entry"] =
        static_cast<double>(endpoint.bytes) / static_cast<double>(state.iterations() * 3);
    buffer = tqnet::send_buffer_ref_t();
  });
}
BENCHMARK(send_buffer_entries);

// Yardstick: one frame per entry, no queues.
void endpoint_frame_per_entry(benchmark::State& state) {
  on_fiber([&] {
    sink_endpoint_t endpoint;
    uint8_t entry[entry_size];
    std::memset(entry, 0x5a, sizeof entry);
    for (auto _ : state)
      for (int i = 0; i < 3; ++i) endpoint.write_framed_packet(entry, entry_size);
    state.SetItemsProcessed(state.iterations() * 3);
    state.SetBytesProcessed(state.iterations() * 3 * entry_size);
  });
}
BENCHMARK(endpoint_frame_per_entry);

// Yardstick: the entries' bytes copied into a frame-sized buffer.
void entry_memcpy_yardstick(benchmark::State& state) {
  uint8_t entry[entry_size];
  std::memset(entry, 0x5a, sizeof entry);
  std::vector<uint8_t> frame(4096 + 3 * entry_size);
  uint32_t at = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      std::memcpy(frame.data() + at, entry, entry_size);
      at += entry_size;
    }
    if (at >= 4096) at = 0;
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * 3);
  state.SetBytesProcessed(state.iterations() * 3 * entry_size);
}
BENCHMARK(entry_memcpy_yardstick);

}  // namespace
