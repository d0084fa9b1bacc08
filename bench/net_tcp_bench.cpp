// Loopback TCP throughput through tcp_socket_t on the scheduler (one fiber
// writing 64 KiB at a time, one reading) next to a blocking send/recv pair
// of threads with the same socket options. Argument: the send buffer size.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "net/tcp_socket.h"

namespace {

constexpr std::uint32_t chunk = 64 * 1024;

void scheduler_tcp_throughput(benchmark::State& state) {
  const auto send_buffer = static_cast<std::uint32_t>(state.range(0));
  fiber::scheduler_t scheduler;
  std::uint16_t port = 0;
  fiber::fiber_ref_t reader = fiber::spawn(&scheduler, [&] {
    tqnet::tcp_socket_ref_t listener(new tqnet::tcp_socket_t);
    base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
    listener->listen_address(loopback, 0);
    base::ip_address_t local;
    listener->local_address(local, port);
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) return;
      if (tqnet::stream_event<tqnet::tcp_socket_t::accept_msg_t>(listener.get(), msg)) break;
    }
    tqnet::tcp_socket_ref_t server(new tqnet::tcp_socket_t);
    server->accept(*listener);
    std::vector<std::uint8_t> buffer(chunk);
    fiber::timer_t timer;
    for (;;) {
      std::uint32_t got = 0;
      const result_t result = server->read(buffer.data(), chunk, got);
      if (!result_is_success(result)) break;
      if (got == 0) {
        server->want_readable();
        if (!result_is_success(server->wait_event(timer, false, true))) break;
      }
    }
  });
  fiber::spawn(&scheduler, [&] {
    while (port == 0) fiber::sleep(1);
    tqnet::tcp_socket_ref_t client(new tqnet::tcp_socket_t);
    client->set_send_buffer_size(send_buffer);
    base::ip_address_t loopback(base::ipv4_address_t(127, 0, 0, 1));
    if (!result_is_success(
            client->connect_address(loopback, port, base::deadline_t::starting_now(5000)))) {
      state.SkipWithError("connect failed");
      return;
    }
    std::vector<std::uint8_t> data(chunk, 0x5a);
    for (auto _ : state) {
      if (!result_is_success(client->write_all(data.data(), chunk, 0))) {
        state.SkipWithError("write failed");
        break;
      }
    }
    client->close();
  });
  scheduler.run();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk);
}
BENCHMARK(scheduler_tcp_throughput)->Arg(12288)->Arg(1 << 20)->UseRealTime();

// The yardstick: blocking sockets, one thread each side, same options.
void blocking_tcp_throughput(benchmark::State& state) {
  const int send_buffer = static_cast<int>(state.range(0));
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(client, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(server, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer);
  std::thread reader([server] {
    std::vector<std::uint8_t> buffer(chunk);
    while (::recv(server, buffer.data(), chunk, 0) > 0) {
    }
  });
  std::vector<std::uint8_t> data(chunk, 0x5a);
  for (auto _ : state) {
    std::uint32_t sent = 0;
    while (sent < chunk) {
      const ssize_t n = ::send(client, data.data() + sent, chunk - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::uint32_t>(n);
    }
  }
  ::shutdown(client, SHUT_WR);
  reader.join();
  ::close(client);
  ::close(server);
  ::close(listener);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk);
}
BENCHMARK(blocking_tcp_throughput)->Arg(12288)->Arg(1 << 20)->UseRealTime();

}  // namespace
