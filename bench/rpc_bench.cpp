// RPC in one process: a send call round trip between two threads through
// the in-process apartment against a bare mutex-and-condition ping-pong,
// and one-way posts per second.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "rpc/apartments/test_calc.h"

namespace {

using namespace quiver;
using namespace quiver::test;

constexpr guid_t bench_id{0x62656e6368, 1};

void rpc_send_round_trip(benchmark::State& state) {
  worker_t server([] {
    inproc_storage()->set_object(bench_id, i_calc_t::interface_id,
                                 static_cast<i_calc_t*>(new calc_t()));
  });
  {
    runtime_scope_t scope;
    const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(bench_id).get());
    std::uint32_t sum = 0;
    for (auto _ : state) sum += calc->add(1, 2);
    benchmark::DoNotOptimize(sum);
  }
  server.run([] { inproc_storage()->unset_object(bench_id); });
}
BENCHMARK(rpc_send_round_trip)->UseRealTime();

void mutex_condition_ping_pong(benchmark::State& state) {
  std::mutex lock;
  std::condition_variable cv;
  int turn = 0;  // 1: the other side's move, 2: ours
  bool done = false;
  std::thread other([&] {
    std::unique_lock guard(lock);
    for (;;) {
      cv.wait(guard, [&] { return turn == 1 || done; });
      if (done) return;
      turn = 2;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock guard(lock);
    turn = 1;
    cv.notify_all();
    cv.wait(guard, [&] { return turn == 2; });
  }
  {
    std::lock_guard guard(lock);
    done = true;
  }
  cv.notify_all();
  other.join();
}
BENCHMARK(mutex_condition_ping_pong)->UseRealTime();

void rpc_post_one_way(benchmark::State& state) {
  calc_t* served = nullptr;
  worker_t server([&] {
    served = new calc_t();
    inproc_storage()->set_object(bench_id, i_calc_t::interface_id, static_cast<i_calc_t*>(served));
  });
  std::size_t posted = 0;
  {
    runtime_scope_t scope;
    const calc_ref_t calc = query<i_calc_t>(inproc_storage()->get_object(bench_id).get());
    const base::string_t text("x");
    for (auto _ : state) {
      calc->note(text);
      ++posted;
    }
    served->wait_notes(posted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(posted));
  server.run([] { inproc_storage()->unset_object(bench_id); });
}
BENCHMARK(rpc_post_one_way)->UseRealTime();

}  // namespace
