// RPC benchmarks. In one process: a send call round trip between two
// threads through the in-process apartment against a bare mutex-and-condition
// ping-pong, and one-way posts per second. Between two processes: a send
// call round trip through the inter-process apartment against a pipe
// ping-pong.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "rpc/apartments/calc_test_util.h"
#include "rpc/apartments/ipc_apartment.h"

namespace {

using namespace quiver;
using namespace quiver::test;

// Both in-process benchmarks publish under this id. Each one unsets it at its end, so the next run
// finds it free.
constexpr guid_t bench_id{0x62656e6368, 1};

// The calc object is created and published on the worker's thread while the loop calls it from
// this one, so each add has to cross to the worker and wait there for its result.
void rpc_send_round_trip(benchmark::State& state) {
  worker_t server([] {
    inproc_storage()->set_object(bench_id, i_calc_t::interface_id,
                                 static_cast<i_calc_t*>(new calc_t()));
  });
  {
    // Declared before calc, so the reference is released while this thread's runtime still exists.
    // Both are gone before the worker unpublishes the object.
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
      // The predicate is tested under the lock before sleeping, so a move made before this thread
      // first waits is not lost, and a spurious wakeup goes back to sleep.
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
    // The guard is held from setting turn until this wait releases it, so the other side can
    // answer only once we are waiting. One iteration takes turn from 1 to 2 and costs two thread
    // switches.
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
    // A post does not wait for the worker, so notes may still be pending when the loop ends.
    // Waiting here lies outside the timed loop: the rate is that of posting, and the object is
    // unset only after its notes have arrived.
    served->wait_notes(posted);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(posted));
  server.run([] { inproc_storage()->unset_object(bench_id); });
}
BENCHMARK(rpc_post_one_way)->UseRealTime();

}  // namespace

// Between two processes: a send call round trip through the inter-process
// apartment against a bare pipe ping-pong.
namespace {

// Only the parent returns from here. The child serves until it is killed and otherwise leaves
// through _exit, so it never runs on into the benchmark code it was forked from.
pid_t fork_ipc_server(const guid_t& key, int ready_fd) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  {
    runtime_scope_t scope(flag_interproc);
    auto storage = query<quiver_impl::i_interproc_object_storage_t>(
        get_runtime()->get_interproc_object_storage().get());
    storage->set_object(key, i_calc_t::interface_id, static_cast<i_calc_t*>(new calc_t()));
    const char byte = 1;
    // Written only after set_object, so once the parent has read the byte the key can be looked
    // up.
    if (::write(ready_fd, &byte, 1) != 1) ::_exit(1);
    scope.runtime()->run();
  }
  ::_exit(0);
}

void rpc_ipc_send_round_trip(benchmark::State& state) {
  // Registered before the fork, so the child has the interface too, in its copy of the memory.
  register_interface<calc_kit>();
  int ready[2];
  if (::pipe(ready) != 0) return;
  // The server is killed without unpublishing its object, so each run takes a new id.
  const guid_t key = guid_t::random();
  const pid_t child = fork_ipc_server(key, ready[1]);
  char byte;
  if (::read(ready[0], &byte, 1) == 1) {
    runtime_scope_t scope(flag_interproc);
    auto storage = query<quiver_impl::i_interproc_object_storage_t>(
        get_runtime()->get_interproc_object_storage().get());
    const calc_ref_t calc = query<i_calc_t>(storage->get_object(key).get());
    std::uint32_t sum = 0;
    if (calc) {
      for (auto _ : state) sum += calc->add(1, 2);
    }
    benchmark::DoNotOptimize(sum);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}
BENCHMARK(rpc_ipc_send_round_trip)->UseRealTime();

void pipe_ping_pong_between_processes(benchmark::State& state) {
  int there[2], back[2];
  if (::pipe(there) != 0 || ::pipe(back) != 0) return;
  const pid_t child = ::fork();
  // The child must drop its copy of the write end of `there`; while it held one, its read would
  // never report the end after the parent closes its own.
  if (child == 0) {
    ::close(there[1]);
    ::close(back[0]);
    char byte;
    while (::read(there[0], &byte, 1) == 1) {
      if (::write(back[1], &byte, 1) != 1) break;
    }
    ::_exit(0);
  }
  ::close(there[0]);
  ::close(back[1]);
  char byte = 1;
  for (auto _ : state) {
    if (::write(there[1], &byte, 1) != 1 || ::read(back[0], &byte, 1) != 1) break;
  }
  ::close(there[1]);  // the child reads the end and leaves
  ::waitpid(child, nullptr, 0);
  ::close(back[0]);
}
BENCHMARK(pipe_ping_pong_between_processes)->UseRealTime();

}  // namespace
