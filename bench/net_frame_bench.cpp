// Costs of the network layer's framing: a typical network packet written
// and read back through the packet registry, and frames cut out of a burst
// of input, each beside a plain memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "net/framing/frame_cutter.h"
#include "net/packets/peer_packets.h"

namespace {

// A connect request with three IPv4 and one IPv6 endpoint: 61 bytes.
tqnet::connect_request_t typical_packet() {
  tqnet::ip_endpoint_list_t endpoints(4);
  const char* texts[] = {"10.0.0.1", "192.0.2.10", "198.51.100.7", "2001:db8::5"};
  for (int i = 0; i < 4; ++i) {
    endpoints[i].kind = static_cast<uint32_t>(i % 3);
    endpoints[i].address.parse(texts[i]);
    endpoints[i].port = static_cast<uint16_t>(7070 + i);
  }
  tqnet::connect_request_t packet(tqnet::connection_flags_t(1), 42, 7, endpoints);
  packet.request_id = 0x01020304;
  return packet;
}

void packet_encode_decode(benchmark::State& state) {
  base::prot::packet_registry_t registry;
  registry.add_factory(0x08, base::prot::make_packet_factory<tqnet::connect_request_t>());
  const tqnet::connect_request_t packet = typical_packet();
  base::byte_buffer_t buffer(256);
  uint32_t size = 0;
  for (auto _ : state) {
    buffer.clear();
    base::prot::data_writer_be_t writer(buffer);
    size = registry.write_packet(packet, writer);
    base::prot::data_reader_be_t reader(buffer);
    base::auto_acquire_t<tqnet::packet_t> read = registry.read_packet(reader);
    benchmark::DoNotOptimize(read.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["bytes"] = size;
}
BENCHMARK(packet_encode_decode);

void packet_memcpy_yardstick(benchmark::State& state) {
  const tqnet::connect_request_t packet = typical_packet();
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  writer.write_u8(packet.id());
  packet.write_fields(writer);
  const std::vector<uint8_t> source(buffer.peek(0), buffer.peek(0) + buffer.size());
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    // Out and back, as encode and decode each touch the bytes once.
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    std::memcpy(const_cast<uint8_t*>(source.data()), target.data(), target.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(packet_memcpy_yardstick);

// 1 MiB of u16-framed payloads of 768 to 1279 bytes (1 KiB on average).
std::vector<uint8_t> burst() {
  std::vector<uint8_t> bytes;
  uint32_t seed = 1;
  while (bytes.size() < (1u << 20)) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t length = 768 + ((seed >> 16) & 511);
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), length, static_cast<uint8_t>(seed));
  }
  return bytes;
}

void frame_cutting(benchmark::State& state) {
  const std::vector<uint8_t> bytes = burst();
  uint64_t frames = 0;
  for (auto _ : state) {
    tqnet::frame_cutter_t cutter;
    size_t position = 0;
    // The transport hands over what it has in reads of up to 64 KiB.
    auto read = [&](void* into, uint32_t n) -> uint32_t {
      size_t got = bytes.size() - position;
      if (got > n) got = n;
      if (got > 65536) got = 65536;
      std::memcpy(into, bytes.data() + position, got);
      position += got;
      return static_cast<uint32_t>(got);
    };
    cutter.cut(
        read, [] { return uint8_t{tqnet::framing_u16}; },
        [&](base::auto_blob_t&& payload) {
          benchmark::DoNotOptimize(payload.data());
          ++frames;
        });
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}
BENCHMARK(frame_cutting);

void frame_memcpy_yardstick(benchmark::State& state) {
  const std::vector<uint8_t> bytes = burst();
  std::vector<uint8_t> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(frame_memcpy_yardstick);

}  // namespace
