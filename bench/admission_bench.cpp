// Session admissions per second through the loopback test relay, with the
// requester and the service's side on one scheduler: (a) request to the
// refusal answer (no common version), (b) request to the hand-off (a host
// that answers at once), each on a fresh connection, beside (c) a bare
// relayed round trip of one packet on a connection kept open. Run them in
// one invocation: --benchmark_filter=admission.

#include <benchmark/benchmark.h>

#include <csignal>
#include <list>
#include <memory>
#include <string>

#include "bench/settings_store.h"
#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/packet_msg.h"
#include "protocol/peer/auth_packets.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "relay/vconn/send_buffer.h"
#include "service/core/network_connection.h"
#include "testing/test_relay.h"

namespace {

using namespace tqnet;

const char service_settings[] = "tq.features.accept=true\ntq.security.login_enabled=true\n";

struct client_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<connection_mgr_t> manager;
  std::unique_ptr<manager_conn_source_t> source;

  explicit client_t(const std::string& text) {
    store = korvane_bench::settings_store(text + "tq.tqnet.listen_socket=0\n");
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
  std::uint32_t id() { return static_cast<std::uint32_t>(std::stoul(setting("tq.tqnet.id"))); }
};

// The first message on this fiber that `take` accepts; empty after 10 s.
template <class F>
fiber::msg_ref_t wait_msg(F take) {
  fiber::timer_t timer;
  timer.start(10000);
  for (;;) {
    fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return {};
    if (take(msg)) return msg;
  }
}

struct link_t {
  nyx_socket_ref_t socket;
  send_buffer_ref_t buffer;
  link_t(client_t& from, std::uint32_t target) {
    socket = nyx_socket_ref_t(new nyx_socket_t(from.source.get(), framing_varint));
    socket->set_receiving(true);
    socket->set_framing_mode(framing_varint);
    buffer = send_buffer_ref_t(new send_buffer_t(socket.get(), true));
    buffer->add_packet_type(0x02, base::prot::make_packet_factory<app::session_packet_02_b_t>(),
                            &make_packet_msg<app::session_packet_02_b_t>, false);
    socket->connect(net_address_t(target), 0);
  }
  bool connected() {
    return static_cast<bool>(wait_msg([&](const fiber::msg_ref_t& msg) {
      return endpoint_event<packet_endpoint_t::connect_msg_t>(socket.get(), msg) != nullptr;
    }));
  }
  bool answered() {
    return static_cast<bool>(wait_msg([&](const fiber::msg_ref_t& msg) {
      return static_cast<bool>(packet_from<app::session_packet_02_b_t>(msg, buffer.get()));
    }));
  }
  ~link_t() {
    buffer->detach();
    socket->join_worker();
  }
};

// The service's side: its listener's owner spawns a connection fiber per accept.
struct service_t {
  client_t client;
  std::list<app::session_entry_t*> sessions;
  app::login_backoff_t backoff;
  base::logger_t log{"service"};
  app::network_connection_env_t env;
  nyx_socket_ref_t listening;
  fiber::fiber_ref_t acceptor;
  bool stop = false;

  explicit service_t(const std::string& text) : client(text + service_settings) {
    env.source = client.source.get();
    env.provider = client.store.get();
    env.sessions = &sessions;
    env.backoff = &backoff;
    env.log = &log;
    env.run_incoming = [](app::session_entry_t&, const app::admitted_request_t& session) {
      session.buffer->push_packet(
          app::session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
      return std::uint32_t{0};
    };
    acceptor = fiber::spawn_child(fiber::current_scheduler(), [this] {
      listening = nyx_socket_ref_t(new nyx_socket_t(client.source.get(), framing_none));
      listening->spawn_worker();
      env.listener = listening.get();
      while (!stop) {
        const fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) break;
        if (endpoint_event<nyx_socket_t::accept_msg_t>(listening.get(), msg)) {
          fiber::spawn_child(fiber::current_scheduler(), [this] { run_network_connection(env); });
        }
      }
      listening->join_worker();
    });
  }
};

template <class F>
void run_bench(benchmark::State& state, F body) {
  std::signal(SIGPIPE, SIG_IGN);
  base::set_max_log_level(base::log_error);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    {
      client_t requester(text);
      service_t service(text);
      if (!requester.wait_registered() || !service.client.wait_registered()) {
        state.SkipWithError("not registered");
      } else {
        body(state, requester, service);
      }
      service.stop = true;
      fiber::post(service.acceptor.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
      service.acceptor->join();
    }
    scheduler.quit(0);
  });
  scheduler.run();
  base::set_max_log_level(base::log_info);
}

void admission(benchmark::State& state, bool refused) {
  run_bench(state, [refused](benchmark::State& st, client_t& requester, service_t& service) {
    app::session_request_packet_t request(app::user_identity_t(), 0, app::capabilities_t(),
                                          app::string_map_t(), 61, 0, base::string_t());
    if (refused) {
      request.lowest_version = 5;
      request.highest_version = 9;
    }
    for (auto _ : st) {
      link_t link(requester, service.client.id());
      if (!link.connected()) {
        st.SkipWithError("no connection");
        return;
      }
      link.buffer->push_packet(request, 0, 0);
      link.buffer->drain();
      if (!link.answered()) {
        st.SkipWithError("no answer");
        return;
      }
    }
    st.SetItemsProcessed(st.iterations());
  });
}

void admission_refused(benchmark::State& state) { admission(state, true); }
void admission_handed_off(benchmark::State& state) { admission(state, false); }

// One packet there and its answer back on an open relayed connection.
void admission_yardstick_round_trip(benchmark::State& state) {
  run_bench(state, [](benchmark::State& st, client_t& requester, service_t& service) {
    // A connection fiber that answers every packet with one of its own.
    service.env.run_incoming = [](app::session_entry_t&, const app::admitted_request_t& session) {
      for (;;) {
        const fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg || endpoint_event<packet_endpoint_t::close_msg_t>(session.socket.get(), msg))
          return std::uint32_t{0};
        if (packet_from<app::session_request_packet_t>(msg, session.buffer.get())) {
          session.buffer->push_packet(
              app::session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3,
              0);
          session.buffer->drain();
        }
      }
    };
    link_t link(requester, service.client.id());
    app::session_request_packet_t request(app::user_identity_t(), 0, app::capabilities_t(),
                                          app::string_map_t(), 61, 0, base::string_t());
    if (!link.connected()) {
      st.SkipWithError("no connection");
      return;
    }
    link.buffer->push_packet(request, 0, 0);
    link.buffer->drain();
    link.answered();  // the admission itself, not measured
    for (auto _ : st) {
      link.buffer->push_packet(request, 0, 0);
      link.buffer->drain();
      if (!link.answered()) {
        st.SkipWithError("no answer");
        return;
      }
    }
    st.SetItemsProcessed(st.iterations());
  });
}

}  // namespace

BENCHMARK(admission_refused)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(admission_handed_off)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(admission_yardstick_round_trip)->Unit(benchmark::kMicrosecond)->UseRealTime();
