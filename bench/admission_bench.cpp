// Session admissions per second through the loopback test relay, the
// requester and the service each on a scheduler thread of its own (as two
// machines are): (a) request to the refusal answer (no common version),
// (b) request to the hand-off (a host that answers at once), each on a fresh
// connection, beside (c) a bare relayed round trip of one packet on a
// connection kept open. Each counts the frames the relay took in and sent
// out per step. Run them in one invocation: --benchmark_filter=admission.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

using run_incoming_t =
    std::function<std::uint32_t(app::session_entry_t&, const app::admitted_request_t&)>;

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

  service_t(const std::string& text, const run_incoming_t& run_incoming)
      : client(text + service_settings) {
    env.source = client.source.get();
    env.provider = client.store.get();
    env.sessions = &sessions;
    env.backoff = &backoff;
    env.log = &log;
    env.run_incoming = run_incoming;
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
  ~service_t() {
    stop = true;
    fiber::post(acceptor.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    acceptor->join();
  }
};

// A host that answers at once and ends the session.
std::uint32_t refuse_at_once(app::session_entry_t&, const app::admitted_request_t& session) {
  session.buffer->push_packet(
      app::session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
  return 0;
}

// The service on a scheduler thread of its own until the object goes.
class service_thread_t {
 public:
  service_thread_t(const std::string& text, const run_incoming_t& run_incoming)
      : text_(text), run_incoming_(run_incoming) {
    root_ = fiber::spawn(&scheduler_, [this] {
      {
        service_t service(text_, run_incoming_);
        id_ = service.client.wait_registered() ? service.client.id() : 0;
        ready_ = true;
        while (fiber::receive(true)) {
        }
      }
      scheduler_.quit(0);
    });
    thread_ = std::thread([this] { scheduler_.run(); });
  }
  ~service_thread_t() {
    scheduler_.post_from_thread(root_, fiber::msg_ref_t(new fiber::quit_msg_t()));
    thread_.join();
  }
  service_thread_t(const service_thread_t&) = delete;
  service_thread_t& operator=(const service_thread_t&) = delete;

  // On a fiber: the service's client id once registered, 0 when it failed.
  std::uint32_t wait_id() {
    for (int i = 0; i < 1000 && !ready_; ++i) fiber::sleep(10);
    return id_;
  }

 private:
  const std::string text_;
  const run_incoming_t run_incoming_;
  fiber::scheduler_t scheduler_;
  fiber::fiber_ref_t root_;
  std::atomic<bool> ready_{false};
  std::atomic<std::uint32_t> id_{0};
  std::thread thread_;
};

// Each step's time from its start to the answer: the median stands where
// a loaded machine's rare stalls of milliseconds pull the mean away.
class answer_times_t {
 public:
  using clock_t = std::chrono::steady_clock;
  void add(clock_t::time_point started) {
    if (us_.size() < max_kept)
      us_.push_back(std::chrono::duration<double, std::micro>(clock_t::now() - started).count());
  }
  double median_us() {
    if (us_.empty()) return 0;
    std::nth_element(us_.begin(), us_.begin() + us_.size() / 2, us_.end());
    return us_[us_.size() / 2];
  }

 private:
  static constexpr std::size_t max_kept = 1 << 20;
  std::vector<double> us_;
};

template <class F>
void run_bench(benchmark::State& state, const run_incoming_t& run_incoming, F body) {
  std::signal(SIGPIPE, SIG_IGN);
  base::set_max_log_level(base::log_error);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  const std::string text = relay.client_settings_text("r1");
  {
    service_thread_t service(text, run_incoming);
    fiber::scheduler_t scheduler;
    fiber::spawn(&scheduler, [&] {
      {
        client_t requester(text);
        const std::uint32_t target = service.wait_id();
        if (!requester.wait_registered() || target == 0) {
          state.SkipWithError("not registered");
        } else {
          const std::size_t in = relay.frames().size();
          const std::size_t out = relay.sent_frames().size();
          answer_times_t answers;
          body(state, requester, target, answers);
          const auto per_step = [&](std::size_t n) {
            return static_cast<double>(n) / static_cast<double>(std::max<std::int64_t>(
                                                1, static_cast<std::int64_t>(state.iterations())));
          };
          state.counters["relay_in"] = per_step(relay.frames().size() - in);
          state.counters["relay_out"] = per_step(relay.sent_frames().size() - out);
          state.counters["answer_p50_us"] = answers.median_us();
        }
      }
      scheduler.quit(0);
    });
    scheduler.run();
  }
  base::set_max_log_level(base::log_info);
}

void admission(benchmark::State& state, bool refused) {
  run_bench(state, &refuse_at_once,
            [refused](benchmark::State& st, client_t& requester, std::uint32_t target,
                      answer_times_t& answers) {
              app::session_request_packet_t request(app::user_identity_t(), 0,
                                                    app::capabilities_t(), app::string_map_t(), 61,
                                                    0, base::string_t());
              if (refused) {
                request.lowest_version = 5;
                request.highest_version = 9;
              }
              for (auto _ : st) {
                const auto started = answer_times_t::clock_t::now();
                link_t link(requester, target);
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
                answers.add(started);
              }
              st.SetItemsProcessed(st.iterations());
            });
}

void admission_refused(benchmark::State& state) { admission(state, true); }
void admission_handed_off(benchmark::State& state) { admission(state, false); }

// A connection fiber that answers every packet with one of its own.
std::uint32_t answer_each(app::session_entry_t&, const app::admitted_request_t& session) {
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || endpoint_event<packet_endpoint_t::close_msg_t>(session.socket.get(), msg)) return 0;
    if (packet_from<app::session_request_packet_t>(msg, session.buffer.get())) {
      session.buffer->push_packet(
          app::session_packet_02_b_t(result_t::from_desk_rt_code(desk_rt_internal_error)), 3, 0);
      session.buffer->drain();
    }
  }
}

// One packet there and its answer back on an open relayed connection.
void admission_yardstick_round_trip(benchmark::State& state) {
  run_bench(
      state, &answer_each,
      [](benchmark::State& st, client_t& requester, std::uint32_t target, answer_times_t& answers) {
        link_t link(requester, target);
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
          const auto started = answer_times_t::clock_t::now();
          link.buffer->push_packet(request, 0, 0);
          link.buffer->drain();
          if (!link.answered()) {
            st.SkipWithError("no answer");
            return;
          }
          answers.add(started);
        }
        st.SetItemsProcessed(st.iterations());
      });
}

}  // namespace

BENCHMARK(admission_refused)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(admission_handed_off)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(admission_yardstick_round_trip)->Unit(benchmark::kMicrosecond)->UseRealTime();
