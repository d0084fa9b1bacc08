// Bytes per second through the combined socket relayed by the loopback test
// relay: two clients with their own connection managers, one scheduler.
// The yardstick is tls_stream_bulk (net_tls_bench.cpp): run both in one
// invocation, --benchmark_filter='nyx_socket|tls_stream_bulk'.

#include <benchmark/benchmark.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "config/store/text_layer.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "relay/conn_manager.h"
#include "relay/nyx_socket.h"
#include "relay/nyx_socket_manager_source.h"
#include "testing/test_relay.h"

namespace {

using namespace tqnet;

constexpr std::uint32_t frame_size = 60 * 1024;
constexpr std::uint32_t frames_per_iteration = 64;  // 3.75 MiB
constexpr std::uint32_t wait_ms = 30000;

// Settings as text; the managers write their state back into it.
class writable_layer_t : public config::config_text_layer_t {
 public:
  explicit writable_layer_t(const std::string& text)
      : config::config_text_layer_t(text.c_str(), static_cast<std::uint32_t>(text.size())) {}
  bool set(const base::string_t& key, const base::string_t& value, bool& changed) override {
    changed = true;
    return assign(key, value);
  }
  bool is_builtin() override { return false; }
};

struct client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;
  std::unique_ptr<manager_conn_source_t> source;
};

bool registered(config::config_provider_t& store) {
  base::string_t value;
  store.get_or_clear("tq.tqnet.relay.state", value);
  return value == "2";
}

// The next owner message of `from` of type M within the wait; others of
// `from` are dropped, those of other sockets kept in `held`.
template <class M>
M* next_of(packet_endpoint_t* from, std::vector<fiber::msg_ref_t>& held, fiber::msg_ref_t& got) {
  fiber::timer_t timer;
  timer.start(wait_ms);
  for (;;) {
    got = fiber::receive(true);
    if (!got || fiber::msg_match<fiber::timer_t::expired_t>(&timer, got)) return nullptr;
    auto* event = fiber::msg_cast<endpoint_msg_t>(got);
    if (event && event->endpoint() == from) {
      if (M* typed = fiber::msg_cast<M>(got)) return typed;
      continue;
    }
    held.push_back(got);
  }
}

void nyx_socket_relayed(benchmark::State& state) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  relay.set_data_recording(false);
  std::string text;
  for (const auto& [key, value] : relay.client_settings("r1"))
    text += key + "=" + base::string_t(value.c_str()).escaped().c_str() + "\n";
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    client_t a, b;
    for (client_t* c : {&a, &b}) {
      c->store = std::make_unique<config::config_provider_t>();
      c->store->add_layer(6, std::make_unique<writable_layer_t>(text));
      c->store->add_layer(8, std::make_unique<writable_layer_t>(""));
      c->manager = std::make_unique<connection_mgr_t>(c->store.get(), false, "", "bench", "korvane",
                                                      fiber::fiber_ref_t());
      c->source = std::make_unique<manager_conn_source_t>(c->manager.get());
    }
    for (int i = 0; i < 1000 && !(registered(*a.store) && registered(*b.store)); ++i)
      fiber::sleep(10);
    base::string_t id_text;
    b.store->get_or_clear("tq.tqnet.id", id_text);
    const std::uint32_t b_id = static_cast<std::uint32_t>(std::stoul(id_text.c_str()));
    std::vector<fiber::msg_ref_t> held;
    fiber::msg_ref_t got;
    nyx_socket_ref_t listening(new nyx_socket_t(b.source.get(), framing_none));
    listening->spawn_worker();
    nyx_socket_ref_t caller(new nyx_socket_t(a.source.get(), framing_varint));
    caller->set_receiving(true);
    caller->connect(net_address_t(b_id), 0);
    if (!next_of<nyx_socket_t::accept_msg_t>(listening.get(), held, got)) {
      state.SkipWithError("no incoming request");
      return;
    }
    nyx_socket_ref_t callee(new nyx_socket_t(b.source.get(), framing_varint));
    callee->set_receiving(true);
    callee->start_accept(*listening);
    for (int i = 0; i < 1000 && callee->state() != nyx_socket_t::state_connected; ++i)
      fiber::sleep(1);
    // The links' default send buffer is smaller than one loopback segment.
    caller->set_send_limit(4u << 20);
    callee->set_send_limit(4u << 20);
    held.clear();
    std::vector<char> frame(frame_size, 'n');
    for (auto _ : state) {
      for (std::uint32_t i = 0; i < frames_per_iteration; ++i)
        caller->write_framed_packet(frame.data(), frame_size);
      for (std::uint32_t i = 0; i < frames_per_iteration; ++i)
        if (!next_of<packet_endpoint_t::data_msg_t>(callee.get(), held, got)) {
          state.SkipWithError("frame lost");
          return;
        }
      held.clear();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * frame_size *
                            frames_per_iteration);
    state.SetLabel("relayed");
    caller->join_worker();
    callee->join_worker();
    listening->join_worker();
  });
  scheduler.run();
}
BENCHMARK(nyx_socket_relayed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
