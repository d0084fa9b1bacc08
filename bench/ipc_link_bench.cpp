// Links between two processes of one machine: the round trip of a 64-byte
// packet over an IPC link beside a pipe ping-pong of 64 bytes, and 1 MiB
// packets over a link (each acknowledged) beside memcpy of the same bytes.
// The far end is a forked child that echoes (or acknowledges) every frame.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "net/framing/socket_exception.h"

namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
using data_msg_t = tqnet::packet_endpoint_t::data_msg_t;

base::upid_t self() { return base::upid_t(base::current_pid()); }

// A file-system root and key prefix of the run's own.
struct bench_root_t {
  bench_root_t() {
    char pattern[] = "/tmp/korvane_bench_XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      root = pattern;
      ::setenv("KORVANE_ROOT", root.c_str(), 1);
      ::mkdir((root + "/tmp").c_str(), 0700);
      ::symlink("/proc", (root + "/proc").c_str());
    }
    prefix = base::string_t(("kvb" + std::to_string(::getpid())).c_str());
  }
  ~bench_root_t() {
    ::unsetenv("KORVANE_ROOT");
    std::error_code ignored;
    if (!root.empty()) std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  base::string_t prefix;
};

void run_fiber(const std::function<void()>& body) {
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] { body(); });
  scheduler.run();
}

// The child: listens, tells the parent, then answers every frame with an
// echo (`ack` 0) or with an `ack`-byte frame, until the link closes.
pid_t fork_answerer(const base::string_t& prefix, std::uint32_t ack) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child != 0) {
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) byte = 0;
    ::close(ready[0]);
    return byte == 'y' ? child : -1;
  }
  ::close(ready[0]);
  run_fiber([&] {
    app::ipc_namespace_t ns;
    app::ipc_socket_t listener(0);
    if (!ns.open(prefix, false)) ::_exit(1);
    listener.listen(ns, self());
    (void)!::write(ready[1], "y", 1);
    app::ipc_socket_t link;
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) ::_exit(1);
      if (tqnet::endpoint_event<app::ipc_socket_t::accept_msg_t>(&listener, msg)) break;
    }
    link.accept(ns, listener);
    const std::vector<std::uint8_t> reply(ack == 0 ? 1 : ack, 0x5A);
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg || tqnet::endpoint_event<close_msg_t>(&link, msg)) break;
      if (auto* data = tqnet::endpoint_event<data_msg_t>(&link, msg)) {
        if (ack == 0) {
          link.write_framed_packet(data->data.data(), data->data.size());
        } else {
          link.write_framed_packet(reply.data(), ack);
        }
      }
    }
  });
  ::_exit(0);
}

// Sends `size`-byte frames and waits for each answer, on a fiber of its own.
void link_round_trips(benchmark::State& state, std::uint32_t size, std::uint32_t ack) {
  bench_root_t root;
  app::ipc_namespace_t owner;
  if (!owner.create(root.prefix, false)) {
    state.SkipWithError("no namespace");
    return;
  }
  const pid_t child = fork_answerer(root.prefix, ack);
  if (child <= 0) {
    state.SkipWithError("no child");
    return;
  }
  run_fiber([&] {
    app::ipc_namespace_t ns;
    app::ipc_socket_t link;
    try {
      if (!ns.open(root.prefix, false)) throw tqnet::socket_exception_t("no namespace");
      link.connect(ns, self(), base::upid_t(static_cast<std::uint32_t>(child)));
    } catch (const tqnet::socket_exception_t& e) {
      state.SkipWithError(e.what());
      return;
    }
    const std::vector<std::uint8_t> payload(size, 0xA5);
    for (auto _ : state) {
      link.write_framed_packet(payload.data(), size);
      for (;;) {
        fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg || tqnet::endpoint_event<close_msg_t>(&link, msg)) {
          state.SkipWithError("link closed");
          return;
        }
        if (tqnet::endpoint_event<data_msg_t>(&link, msg)) break;
      }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
    link.close();
  });
  ::waitpid(child, nullptr, 0);
}

void ipc_link_round_trip_64(benchmark::State& state) { link_round_trips(state, 64, 0); }
BENCHMARK(ipc_link_round_trip_64)->UseRealTime();

void ipc_pipe_ping_pong_64(benchmark::State& state) {
  int there[2], back[2];
  if (::pipe(there) != 0 || ::pipe(back) != 0) return;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(there[1]);
    ::close(back[0]);
    char bytes[64];
    while (::read(there[0], bytes, sizeof(bytes)) == sizeof(bytes)) {
      if (::write(back[1], bytes, sizeof(bytes)) != sizeof(bytes)) break;
    }
    ::_exit(0);
  }
  ::close(there[0]);
  ::close(back[1]);
  char bytes[64] = {1};
  for (auto _ : state) {
    if (::write(there[1], bytes, sizeof(bytes)) != sizeof(bytes) ||
        ::read(back[0], bytes, sizeof(bytes)) != sizeof(bytes)) {
      break;
    }
  }
  ::close(there[1]);
  ::waitpid(child, nullptr, 0);
  ::close(back[0]);
}
BENCHMARK(ipc_pipe_ping_pong_64)->UseRealTime();

// Each 1 MiB packet acknowledged with 4 bytes: bytes through the link per
// second, the copies in and out of the mailbox included.
void ipc_link_bulk_1mib(benchmark::State& state) { link_round_trips(state, 1u << 20, 4); }
BENCHMARK(ipc_link_bulk_1mib)->UseRealTime();

void ipc_memcpy_1mib(benchmark::State& state) {
  std::vector<std::uint8_t> from(1u << 20, 0xA5), to(1u << 20);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(ipc_memcpy_1mib);

}  // namespace
