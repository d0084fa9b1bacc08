// Bytes per second through the combined socket between two clients, each
// with its own connection manager on a scheduler thread of its own (as two
// processes would be), through the loopback test relay: (a) relayed for the
// whole run, (b) after the switch to a punched direct link. The yardstick is
// tls_stream_bulk (net_tls_bench.cpp, also a thread per end): run them in one
// invocation, --benchmark_filter='nyx_socket|tls_stream_bulk'.
//
// Every socket's send buffer is the kernel's own (nothing sets SO_SNDBUF),
// as on a real link, so relay, punched and direct links all grow it as the
// kernel sees fit.

#include <benchmark/benchmark.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/strings/string.h"
#include "bench/settings_store.h"
#include "config/store/config_provider.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/tcp_socket.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "testing/test_relay.h"

namespace {

using namespace tqnet;

constexpr std::uint32_t frame_size = 64 * 1024;
constexpr std::uint32_t frames_per_iteration = 64;  // 4 MiB, as tls_stream_bulk
constexpr std::uint32_t wait_ms = 30000;

// A loopback port the kernel picked, free again.
std::uint16_t free_port() {
  tcp_socket_ref_t probe(new tcp_socket_t);
  if (!result_is_success(
          probe->listen_address(base::ip_address_t(base::ipv4_address_t(127, 0, 0, 1)), 0)))
    return 0;
  base::ip_address_t ip;
  std::uint16_t port = 0;
  probe->local_address(ip, port);
  return port;
}

// One client on the calling fiber's scheduler.
struct client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;
  std::unique_ptr<manager_conn_source_t> source;

  // On a fiber. Each client listens on a port of its own.
  explicit client_t(const std::string& text) {
    store = korvane_bench::settings_store(
        text + "tq.tqnet.listen_port=" + std::to_string(free_port()) + "\n");
    manager = std::make_unique<connection_mgr_t>(store.get(), false, "", "bench", "korvane",
                                                 fiber::fiber_ref_t());
    source = std::make_unique<manager_conn_source_t>(manager.get());
  }
  std::string setting(const char* key) {
    base::string_t value;
    store->get_or_clear(key, value);
    return value.empty() ? "" : value.c_str();
  }
  bool wait_registered() {
    for (int i = 0; i < 1000; ++i) {
      if (setting("tq.tqnet.relay.state") == "2") return true;
      fiber::sleep(10);
    }
    return false;
  }
  nyx_socket_ref_t socket() {
    nyx_socket_ref_t made(new nyx_socket_t(source.get(), framing_varint));
    made->set_receiving(true);
    made->set_framing_mode(framing_varint);
    return made;
  }
};

// The next owner message of `from` of type M within the wait; owner
// messages of other types are dropped.
template <class M>
M* next_of(packet_endpoint_t* from, fiber::msg_ref_t& got, std::uint32_t ms = wait_ms) {
  fiber::timer_t timer;
  timer.start(ms);
  for (;;) {
    got = fiber::receive(true);
    if (!got || fiber::msg_match<fiber::timer_t::expired_t>(&timer, got)) return nullptr;
    auto* event = fiber::msg_cast<endpoint_msg_t>(got);
    if (event && event->endpoint() == from)
      if (M* typed = fiber::msg_cast<M>(got)) return typed;
  }
}

// Waits, polling, until the socket's route is `route` with no switch pending.
bool wait_route(nyx_socket_t& socket, std::uint8_t route) {
  for (int i = 0; i < 1000; ++i) {
    if (socket.route_kind() == route && !socket.switching()) return true;
    fiber::sleep(10);
  }
  return false;
}

std::string settings_text(const ::testing::test_relay_t& relay) {
  return relay.client_settings_text("r1");
}

// What the two threads share.
struct shared_t {
  std::atomic<std::uint32_t> callee_id{0};
  std::atomic<bool> callee_failed{false};
};

// The receiving client: accepts one socket, confirms every iteration's
// frames with a one-byte frame, ends on a frame holding 1.
void run_callee(const std::string& text, std::uint8_t route, shared_t& shared) {
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    client_t b(text);
    if (!b.wait_registered()) {
      shared.callee_failed = true;
      return;
    }
    nyx_socket_ref_t listening(new nyx_socket_t(b.source.get(), framing_none));
    listening->spawn_worker();
    shared.callee_id = static_cast<std::uint32_t>(std::stoul(b.setting("tq.tqnet.id")));
    fiber::msg_ref_t got;
    if (!next_of<nyx_socket_t::accept_msg_t>(listening.get(), got)) {
      shared.callee_failed = true;
      return;
    }
    nyx_socket_ref_t callee = b.socket();
    callee->start_accept(*listening);
    if (!wait_route(*callee, route)) shared.callee_failed = true;
    std::uint32_t frames = 0;
    while (!shared.callee_failed) {
      auto* data = next_of<packet_endpoint_t::data_msg_t>(callee.get(), got);
      if (!data) {
        shared.callee_failed = true;
        break;
      }
      if (data->data.size() == 1 && data->data.data()[0] == 1) break;
      if (++frames == frames_per_iteration) {
        frames = 0;
        callee->write_framed_packet("a", 1);
      }
    }
    callee->write_framed_packet("d", 1);
    // The caller ends the virtual connection once it has the answer.
    next_of<packet_endpoint_t::close_msg_t>(callee.get(), got, 5000);
    callee->join_worker();
    listening->join_worker();
  });
  scheduler.run();
}

void run_bench(benchmark::State& state, std::uint8_t flags, std::uint8_t route, const char* label) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  relay.set_data_recording(false);
  const std::string text = settings_text(relay);
  shared_t shared;
  std::thread callee_thread([&] { run_callee(text, route, shared); });
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    client_t a(text);
    if (!a.wait_registered()) {
      state.SkipWithError("caller not registered");
      return;
    }
    for (int i = 0; i < 1000 && shared.callee_id == 0 && !shared.callee_failed; ++i)
      fiber::sleep(10);
    if (shared.callee_id == 0) {
      state.SkipWithError("callee not registered");
      return;
    }
    nyx_socket_ref_t caller = a.socket();
    caller->connect(net_address_t(shared.callee_id.load()), flags);
    fiber::msg_ref_t got;
    if (!next_of<packet_endpoint_t::connect_msg_t>(caller.get(), got) ||
        !wait_route(*caller, route)) {
      state.SkipWithError(route == nyx_socket_t::route_direct ? "no switch to direct"
                                                              : "not connected");
      caller->join_worker();
      return;
    }
    std::vector<char> frame(frame_size, 'n');
    for (auto _ : state) {
      for (std::uint32_t i = 0; i < frames_per_iteration; ++i)
        caller->write_framed_packet(frame.data(), frame_size);
      if (!next_of<packet_endpoint_t::data_msg_t>(caller.get(), got)) {
        state.SkipWithError("iteration not confirmed");
        break;
      }
    }
    const std::uint8_t stop = 1;
    caller->write_framed_packet(&stop, 1);
    next_of<packet_endpoint_t::data_msg_t>(caller.get(), got, 5000);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_size *
                            frames_per_iteration);
    state.SetLabel(label);
    caller->join_worker();
  });
  scheduler.run();
  callee_thread.join();
}

void nyx_socket_relayed(benchmark::State& state) {
  run_bench(state, 0, nyx_socket_t::route_relay, "relayed");
}
BENCHMARK(nyx_socket_relayed)->Unit(benchmark::kMillisecond)->UseRealTime();

void nyx_socket_direct(benchmark::State& state) {
  run_bench(state, 0x01, nyx_socket_t::route_direct, "after the switch to direct");
}
BENCHMARK(nyx_socket_direct)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
