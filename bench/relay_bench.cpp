// The relay client against the loopback test relay: from building the
// connection manager to relay state 2, and relay request round trips on
// one link. Yardstick: a one-byte ping-pong over a socket pair between two
// threads, measured in the same run.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/settings_store.h"
#include "config/store/config_provider.h"
#include "fiber/core_msgs.h"
#include "fiber/scheduler.h"
#include "relay/link/main_relay_conn.h"
#include "relay/socket/conn_manager.h"
#include "testing/test_relay.h"

namespace {

::testing::test_relay_t& bench_relay() {
  static ::testing::test_relay_t* relay = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return new ::testing::test_relay_t({{"r1", "127.0.0.1", 0}});
  }();
  return *relay;
}

std::unique_ptr<config::config_provider_t> bench_store() {
  return korvane_bench::settings_store(bench_relay().client_settings_text("r1"));
}

template <class F>
void on_fiber(F body) {
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] { body(); });
  scheduler.run();
}

bool wait_online(tqnet::main_relay_conn_t& conn) {
  for (int i = 0; i < 20000; ++i) {
    if (conn.state() == tqnet::packet_conn_t::state_connected) return true;
    fiber::sleep(1);
  }
  return false;
}

void BM_manager_to_relay_state_2(benchmark::State& state) {
  auto store = bench_store();  // the key pair made once is reused
  for (auto _ : state) {
    on_fiber([&] {
      tqnet::connection_mgr_t manager(store.get(), false, "", "bench", "korvane",
                                      fiber::fiber_ref_t());
      if (!wait_online(*manager.get_relay_conn())) state.SkipWithError("no link");
    });
  }
}
BENCHMARK(BM_manager_to_relay_state_2)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_relay_request_round_trip(benchmark::State& state) {
  auto store = bench_store();
  ::testing::reply_script_t answer;
  answer.fields = {0, 0, 0, 0, 0, 0, 0, 1, 1};  // u32, one state byte
  bench_relay().script_request(0x1d, answer);
  on_fiber([&] {
    tqnet::connection_mgr_t manager(store.get(), false, "", "bench", "korvane",
                                    fiber::fiber_ref_t());
    tqnet::main_relay_conn_ref_t conn = manager.get_relay_conn();
    if (!wait_online(*conn)) {
      state.SkipWithError("no link");
      for (auto _ : state) {
      }
      return;
    }
    std::vector<std::uint8_t> states;
    for (auto _ : state) {
      if (!result_is_success(conn->request_id_list({7}, states))) state.SkipWithError("failed");
    }
    state.SetItemsProcessed(state.iterations());
  });
}
BENCHMARK(BM_relay_request_round_trip)->Unit(benchmark::kMicrosecond);

void BM_yardstick_socketpair_ping_pong(benchmark::State& state) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  std::thread echo([fd = fds[1]] {
    char c;
    while (::read(fd, &c, 1) == 1 && c != 'q')
      if (::write(fd, &c, 1) != 1) break;
  });
  char c = 'p';
  for (auto _ : state) {
    if (::write(fds[0], &c, 1) != 1 || ::read(fds[0], &c, 1) != 1) state.SkipWithError("io");
  }
  c = 'q';
  if (::write(fds[0], &c, 1) != 1) state.SkipWithError("io");
  echo.join();
  ::close(fds[0]);
  ::close(fds[1]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_yardstick_socketpair_ping_pong)->Unit(benchmark::kMicrosecond);

}  // namespace
