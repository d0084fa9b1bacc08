// Storage requests through two RPC connection objects between two connection
// managers at the loopback test relay, in one process and on one scheduler
// (through the relay, and on the direct link the two punch):
// the caller's proxy call reaches the dialled connection's fiber, the frame
// crosses the relay, the peer's connection answers from its storage, and the
// reply comes back the same way. Yardstick in the same run: a one-byte frame
// there and back over a pair of plain combined sockets through the same
// relay (the transport's own round trip, no RPC).
//
// The direct-link figures read beside rpc_ipc_send_round_trip are not like
// with like: here both machines share one scheduler thread and a request
// carries a storage id (a 25-byte frame, a 73-byte reply), there a send
// call add(1, 2) goes between two processes. The same call between two
// machine processes is timed by the two-machine round-trip test
// (e2e_round_trips). rpc_connection_floor_tcp_ping_pong gives the floor of
// both: the same system calls (one send, one poll and one receive each way
// over loopback TCP) with nothing around them.

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "bench/settings_store.h"
#include "config/store/config_provider.h"
#include "fiber/core_msgs.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/core/runtime.h"
#include "rpc/net/interfaces/registration.h"
#include "rpc/net/service/service_connection.h"
#include "testing/test_relay.h"

namespace {

using namespace quiver_impl;

struct machine_t {
  std::unique_ptr<config::config_provider_t> store;
  std::unique_ptr<tqnet::connection_mgr_t> manager;
  std::unique_ptr<tqnet::manager_conn_source_t> source;

  explicit machine_t(const std::string& text) {
    store = korvane_bench::settings_store(text);
    manager = std::make_unique<tqnet::connection_mgr_t>(store.get(), false, "", "bench", "korvane",
                                                        fiber::fiber_ref_t());
    source = std::make_unique<tqnet::manager_conn_source_t>(manager.get());
  }
  std::string setting(const char* key) {
    base::string_t value;
    store->get_or_clear(key, value);
    return value.empty() ? "" : value.c_str();
  }
  std::uint64_t id() { return std::stoull(setting("tq.tqnet.id")); }
};

class bench_service_t final
    : public quiver::object_t<i_tqnet_storage_provider_t, i_tqnet_close_handler_t> {
 public:
  quiver::object_ref_t get_storage_object(const guid_t&) override {
    return {{1, 2, 3, 4}, {5, 6}, 0x99, 0};
  }
  void close_requested(const std::uint64_t&) override {}
  void close_cancelled(const std::uint64_t&) override {}
};

std::string settings_text(const ::testing::test_relay_t& relay) {
  return relay.client_settings_text("r1");
}

// Turns the calling fiber's host until `done` or the limit.
template <class F>
bool turn_until(F done, std::uint32_t limit_ms = 20000) {
  const quiver::dispatcher_ref_t host = quiver::get_runtime()->get_host();
  const auto runtime_host = quiver::query<quiver::i_runtime_host_t>(host.get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (host->wait(100) == quiver::wait_message) runtime_host->take_message();
  }
  return true;
}

// Both machines registered at one relay, on the calling scheduler; `body`
// runs on a fiber with a runtime of its own.
template <class F>
void with_machines(benchmark::State& state, F body) {
  std::signal(SIGPIPE, SIG_IGN);
  register_all_transport_interfaces();
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  relay.set_data_recording(false);
  const std::string text = settings_text(relay);
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    quiver::runtime_scope_t scope(0);
    machine_t a(text), b(text);
    if (!turn_until([&] {
          return a.setting("tq.tqnet.relay.state") == "2" &&
                 b.setting("tq.tqnet.relay.state") == "2";
        })) {
      state.SkipWithError("machines not registered");
      return;
    }
    body(a, b);
  });
  scheduler.run();
}

// With `direct_link`, the measurement starts once the dialled connection's
// socket has moved to the punched direct link (loopback, no relay between).
void storage_round_trips(benchmark::State& state, bool direct_link) {
  with_machines(state, [&](machine_t& a, machine_t& b) {
    base::auto_acquire_t<bench_service_t> service(new bench_service_t());
    // One capture for the dialling fiber, whose binding has a size limit.
    struct dial_t {
      guid_t published;
      bool ready = false;
      bool failed = false;
      bool done = false;
      tqnet::nyx_socket_t* socket = nullptr;
    } dial;
    bool b_done = false;
    fiber::spawn(fiber::current_scheduler(), [&] {
      {
        quiver::runtime_scope_t scope(0);
        tqnet::nyx_socket_ref_t listening(
            new tqnet::nyx_socket_t(b.source.get(), tqnet::framing_none));
        listening->spawn_worker();
        const quiver::dispatcher_ref_t host = quiver::get_runtime()->get_host();
        const auto runtime_host = quiver::query<quiver::i_runtime_host_t>(host.get());
        bool incoming = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!incoming && !dial.failed && std::chrono::steady_clock::now() < deadline) {
          if (host->wait(100) != quiver::wait_message) continue;
          incoming = tqnet::endpoint_event<tqnet::nyx_socket_t::accept_msg_t>(
                         listening.get(), runtime_host->take_message()) != nullptr;
        }
        if (incoming) {
          tqnet_service_connection_ref_t conn(
              new tqnet_service_connection_t(0, b.id(), service.get(), service.get()));
          conn->accept(b.manager.get(), listening.get());
          if (conn->wait_handshake().type == handshake_hello) {
            conn->send_accept();
            conn->run();
          }
        }
        listening->join_worker();
      }
      b_done = true;
    });
    fiber::spawn(fiber::current_scheduler(), [&dial, &a, &b, &service] {
      {
        quiver::runtime_scope_t scope(0);
        tqnet_service_connection_ref_t conn(
            new tqnet_service_connection_t(0, a.id(), b.id(), service.get(), service.get()));
        if (conn->connect(a.manager.get()) == 0) {
          auto storage = quiver::query<i_inproc_object_storage_t>(
              quiver::get_runtime()->get_inproc_object_storage().get());
          storage->set_object_new_id(dial.published, i_tqnet_connection_t::interface_id,
                                     static_cast<i_tqnet_connection_t*>(conn.get()));
          dial.socket = conn->socket();
          dial.ready = true;
          conn->run();
          dial.socket = nullptr;
          storage->unset_object(dial.published);
        } else {
          dial.failed = true;
        }
      }
      dial.done = true;
    });
    if (!turn_until([&] { return dial.ready || dial.failed; }) || dial.failed) {
      state.SkipWithError("no connection");
      turn_until([&] { return dial.done && b_done; });
      return;
    }
    const bool on_route = turn_until([&] {
      return !direct_link ||
             (dial.socket && dial.socket->route_kind() == tqnet::nyx_socket_t::route_direct &&
              !dial.socket->switching());
    });
    {
      auto storage = quiver::query<i_inproc_object_storage_t>(
          quiver::get_runtime()->get_inproc_object_storage().get());
      const auto connection =
          quiver::query<i_tqnet_connection_t>(storage->get_object(dial.published).get());
      std::uint64_t answered = 0;
      if (!on_route) {
        state.SkipWithError("no direct link");
      } else {
        for (auto _ : state) answered += connection->get_storage_object({7, 7}).object == 0x99;
      }
      state.counters["round_trips_per_s"] =
          benchmark::Counter(static_cast<double>(answered), benchmark::Counter::kIsRate);
      quiver::query<i_tqnet_service_connection_t>(connection.get())->close(true);
    }
    turn_until([&] { return dial.done && b_done; });
  });
}

void rpc_connection_storage_round_trip(benchmark::State& state) {
  storage_round_trips(state, false);
}
BENCHMARK(rpc_connection_storage_round_trip)->UseRealTime()->MinTime(2.0);

// The same requests on a direct link: compare with rpc_ipc_send_round_trip,
// the inter-process apartment between two processes of one machine.
void rpc_connection_direct_link_round_trip(benchmark::State& state) {
  storage_round_trips(state, true);
}
BENCHMARK(rpc_connection_direct_link_round_trip)->UseRealTime()->MinTime(2.0);

// What the kernel alone costs a network round trip: a byte each way over a
// loopback TCP pair with Nagle off, each receive after a poll that finds it
// (the system calls the direct link makes). Argument 0: both ends on one
// thread, as the bench above runs both machines; 1: the far end in a child
// process, as two machine processes run (beside pipe_ping_pong_between_processes).
void rpc_connection_floor_tcp_ping_pong(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof loopback;
  const bool listening =
      ::bind(listener, reinterpret_cast<sockaddr*>(&loopback), length) == 0 &&
      ::listen(listener, 1) == 0 &&
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&loopback), &length) == 0;
  const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const bool connected =
      listening && ::connect(caller, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) == 0;
  const int callee = connected ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  const int on = 1;
  for (int end : {caller, callee}) ::setsockopt(end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto send_byte = [](int to) {
    const char byte = 'p';
    return ::send(to, &byte, 1, MSG_NOSIGNAL) == 1;
  };
  auto receive_byte = [](int from) {
    pollfd readable{from, POLLIN, 0};
    char byte;
    return ::poll(&readable, 1, 5000) == 1 && ::recv(from, &byte, 1, 0) == 1;
  };
  pid_t child = -1;
  if (callee >= 0 && state.range(0) == 1) {
    child = ::fork();
    if (child == 0) {
      while (receive_byte(callee) && send_byte(callee)) {
      }
      ::_exit(0);
    }
  }
  if (callee < 0 || (state.range(0) == 1 && child < 0)) state.SkipWithError("no loopback pair");
  for (auto _ : state) {
    const bool answered = child > 0 ? send_byte(caller) && receive_byte(caller)
                                    : send_byte(caller) && receive_byte(callee) &&
                                          send_byte(callee) && receive_byte(caller);
    if (!answered) {
      state.SkipWithError("the pair broke");
      break;
    }
  }
  ::shutdown(caller, SHUT_WR);  // the child's receive ends
  if (child > 0) ::waitpid(child, nullptr, 0);
  for (int fd : {caller, callee, listener})
    if (fd >= 0) ::close(fd);
}
BENCHMARK(rpc_connection_floor_tcp_ping_pong)->Arg(0)->Arg(1)->UseRealTime();

// The yardstick: one framed byte there and back over plain combined sockets.
void rpc_connection_yardstick_socket_round_trip(benchmark::State& state) {
  with_machines(state, [&](machine_t& a, machine_t& b) {
    bool b_done = false;
    bool stop = false;
    fiber::fiber_ref_t echo = fiber::spawn(fiber::current_scheduler(), [&] {
      tqnet::nyx_socket_ref_t listening(
          new tqnet::nyx_socket_t(b.source.get(), tqnet::framing_none));
      listening->spawn_worker();
      tqnet::nyx_socket_ref_t callee;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!stop && std::chrono::steady_clock::now() < deadline) {
        fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) break;
        if (!callee &&
            tqnet::endpoint_event<tqnet::nyx_socket_t::accept_msg_t>(listening.get(), msg)) {
          callee = tqnet::nyx_socket_ref_t(
              new tqnet::nyx_socket_t(b.source.get(), tqnet::framing_varint));
          callee->set_receiving(true);
          callee->start_accept(*listening);
        } else if (callee &&
                   tqnet::endpoint_event<tqnet::packet_endpoint_t::data_msg_t>(callee.get(), msg)) {
          callee->write_framed_packet("e", 1);
        } else if (callee && tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(
                                 callee.get(), msg)) {
          break;
        }
      }
      if (callee) callee->join_worker();
      listening->join_worker();
      b_done = true;
    });
    tqnet::nyx_socket_ref_t caller(new tqnet::nyx_socket_t(a.source.get(), tqnet::framing_varint));
    caller->set_receiving(true);
    caller->connect(tqnet::net_address_t(static_cast<std::uint32_t>(b.id())), 0x01);
    auto next = [&](auto* type_tag) -> bool {
      using M = std::remove_pointer_t<decltype(type_tag)>;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) return false;
        if (tqnet::endpoint_event<M>(caller.get(), msg)) return true;
        if (tqnet::endpoint_event<tqnet::packet_endpoint_t::close_msg_t>(caller.get(), msg) ||
            tqnet::endpoint_event<tqnet::nyx_socket_t::error_msg_t>(caller.get(), msg))
          return false;
      }
      return false;
    };
    if (!next(static_cast<tqnet::packet_endpoint_t::connect_msg_t*>(nullptr))) {
      state.SkipWithError("not connected");
    } else {
      for (auto _ : state) {
        caller->write_framed_packet("p", 1);
        if (!next(static_cast<tqnet::packet_endpoint_t::data_msg_t*>(nullptr))) {
          state.SkipWithError("no echo");
          break;
        }
      }
      state.counters["round_trips_per_s"] =
          benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    stop = true;
    caller->join_worker();
    fiber::post(echo.get(), fiber::msg_ref_t(new fiber::quit_msg_t()));
    for (int i = 0; i < 2000 && !b_done; ++i) fiber::sleep(10);
  });
}
BENCHMARK(rpc_connection_yardstick_socket_round_trip)->UseRealTime()->MinTime(2.0);

}  // namespace
