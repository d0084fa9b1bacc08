// Session packets on their hottest paths: a frame update of 1,000 tiles and
// an extended pointer event of 10 points, written and read through a
// registry, in packets per second. The yardstick copies the frame update's
// wire bytes once per iteration: what moving those bytes costs without any
// encoding.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/input_packets.h"

namespace {

// Rows of 40 tiles, so that most tiles follow their left neighbour, with
// every reference code and kinds with and without values.
app::frame_update_packet_t make_frame_update() {
  app::frame_update_t update;
  update.format = {0, 3, 1};
  for (std::uint32_t i = 0; i < 1000; ++i) {
    app::frame_tile_t tile;
    tile.kind = (i % 7 == 0) ? 1 : (i % 3) * 2;
    tile.column = static_cast<std::uint16_t>(i % 40);
    tile.row = static_cast<std::uint16_t>(i / 40);
    tile.value1 = i;
    tile.value2 = i * 3;
    switch (i % 6) {
      case 0:
        tile.reference_a = 0;
        tile.reference_b = 5;
        break;
      case 1:
        tile.reference_a = 0;
        tile.reference_b = 0xFFFF;
        break;
      case 2:
        tile.reference_a = 7;
        tile.reference_b = 8;
        break;
      case 3:
        tile.reference_a = 0xFFFF;
        tile.reference_b = 0;
        break;
      case 4:
        tile.reference_a = 0xFFFF;
        tile.reference_b = 0xFFFF;
        break;
      default:
        tile.reference_a = 0xFFFF;
        tile.reference_b = 9;
        break;
    }
    update.tiles.append(tile);
  }
  for (base::byte_buffer_t& plane : update.planes) {
    std::vector<std::uint8_t> bytes(4096, 0x5a);
    plane.append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  return app::frame_update_packet_t(1, 0, 0, std::move(update));
}

app::extended_pointer_packet_t make_extended_pointer() {
  app::extended_pointer_packet_t packet;
  packet.kind = 2;
  packet.content_flags = 0x02;
  packet.point_flags = 3;
  packet.precise_x = 100.25f;
  packet.precise_y = 200.5f;
  for (std::uint32_t i = 0; i < 10; ++i) {
    packet.add_point({0, i, 10.0f * i + 0.5f, 20.0f * i + 0.25f});
  }
  return packet;
}

std::vector<std::uint8_t> wire_of(const tqnet::packet_t& packet) {
  base::byte_buffer_t buffer;
  base::prot::data_writer_be_t writer(buffer);
  base::prot::packet_registry_t().write_packet(packet, writer);
  const std::uint8_t* at = buffer.peek(buffer.size());
  return std::vector<std::uint8_t>(at, at + buffer.size());
}

void write_packets(benchmark::State& state, const tqnet::packet_t& packet) {
  base::prot::packet_registry_t registry;
  base::byte_buffer_t buffer;
  for (auto _ : state) {
    buffer.clear();
    base::prot::data_writer_be_t writer(buffer);
    benchmark::DoNotOptimize(registry.write_packet(packet, writer));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * std::int64_t{buffer.size()});
}

template <class packet_class_t>
void read_packets(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
  base::prot::packet_registry_t registry;
  registry.add_factory(packet_class_t::header_word >> 8,
                       base::prot::make_packet_factory<packet_class_t>());
  for (auto _ : state) {
    base::prot::data_reader_be_t reader(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    auto packet = registry.read_packet(reader);
    if (!packet) state.SkipWithError("the packet did not read back");
    benchmark::DoNotOptimize(packet.get());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void frame_update_write(benchmark::State& state) { write_packets(state, make_frame_update()); }
BENCHMARK(frame_update_write);

void frame_update_read(benchmark::State& state) {
  read_packets<app::frame_update_packet_t>(state, wire_of(make_frame_update()));
}
BENCHMARK(frame_update_read);

void extended_pointer_write(benchmark::State& state) {
  write_packets(state, make_extended_pointer());
}
BENCHMARK(extended_pointer_write);

void extended_pointer_read(benchmark::State& state) {
  read_packets<app::extended_pointer_packet_t>(state, wire_of(make_extended_pointer()));
}
BENCHMARK(extended_pointer_read);

void yardstick_frame_update_copy(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = wire_of(make_frame_update());
  std::vector<std::uint8_t> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(yardstick_frame_update_copy);

}  // namespace
