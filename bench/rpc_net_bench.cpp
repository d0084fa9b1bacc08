// One storage request and its reply between two RPC connection ends over an
// in-memory link (frame writing, reading, table lookup on both sides),
// beside a yardstick that only copies the same bytes there and back.

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <vector>

#include "rpc/net/service/connection_core.h"
#include "rpc/net/service/storage_table.h"

namespace {

using quiver_impl::connection_core_t;

void rpc_net_storage_round_trip(benchmark::State& state) {
  std::deque<std::pair<int, base::auto_blob_t>> queue;
  quiver_impl::storage_table_t table;
  table.set({7, 7}, {{{1, 2, 3, 0}, {5, 6}, 0x99, 0}, {}});
  auto hooks = [&](int side) {
    connection_core_t::hooks_t h;
    h.send = [&queue, side](const base::auto_blob_t& f) { queue.emplace_back(1 - side, f); };
    h.storage_object = [&table](const quiver::guid_t& id) {
      return table.reference_for_peer(id, 20);
    };
    return h;
  };
  connection_core_t a(10, 20, hooks(0));
  connection_core_t b(20, 10, hooks(1));
  connection_core_t* ends[2] = {&a, &b};
  for (auto _ : state) {
    connection_core_t::pending_request_t request;
    a.begin_storage_request({7, 7}, request);
    while (!queue.empty()) {
      auto [to, frame] = queue.front();
      queue.pop_front();
      ends[to]->on_frame(frame);
    }
    benchmark::DoNotOptimize(request.result.object);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rpc_net_storage_round_trip);

void rpc_net_round_trip_memcpy_yardstick(benchmark::State& state) {
  // The request (25 bytes) and the reply (73 bytes), copied out and back.
  std::vector<std::uint8_t> request(25, 1), reply(73, 2), target(73);
  for (auto _ : state) {
    std::memcpy(target.data(), request.data(), request.size());
    benchmark::DoNotOptimize(target.data());
    std::memcpy(target.data(), reply.data(), reply.size());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(rpc_net_round_trip_memcpy_yardstick);

}  // namespace
