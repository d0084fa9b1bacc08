// One TCP connection through a session's tunnel: its throughput, and the
// round trip of a one-byte echo, beside the same bytes over plain loopback
// TCP in the same run. Both tunnel controllers with their real fibers run
// on one scheduler thread (as in one service); what one side pushes reaches
// the other through the packets' wire form in place of the peer link. The
// session's link without a tunnel is nyx_socket_bench.cpp's figure: run
// them in one invocation, --benchmark_filter='tunnel|nyx_socket_relayed'.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "base/wire/packet_registry.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "net/packet_msg.h"
#include "netservices/tunnel/tcp_tunnel.h"
#include "netservices/tunnel/tunnel_fibers.h"
#include "protocol/peer/tunnel_packets.h"

namespace {

// 4 << 20 is 4,194,304 bytes, exactly 64 chunks of 65,536, so the sends of one bulk iteration add
// up to the server's unit with nothing left over.
constexpr std::uint32_t bulk_bytes = 4u << 20;  // per iteration, as tls_stream_bulk
constexpr std::uint32_t chunk = 64 * 1024;

// Returns the listening descriptor and stores its port, or returns -1 and leaves `port` as it was.
int listen_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port is still zero here, so bind lets the kernel pick a free port; getsockname then writes
  // the chosen one back into the same address.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size)) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With Nagle's algorithm off, a one-byte echo goes out at once instead of waiting for earlier
  // data to be acknowledged.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the data, so the loop advances by what was accepted. MSG_NOSIGNAL
// turns a closed peer into a false result instead of a SIGPIPE that would end the process.
bool send_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size != 0) {
    const ssize_t put = ::send(fd, at, size, MSG_NOSIGNAL);
    if (put <= 0) return false;
    at += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Answers one byte for every `unit` bytes it takes, on a thread of its own.
class ack_server_t {
 public:
  explicit ack_server_t(std::uint32_t unit) : unit_(unit), listener_(listen_loopback(port_)) {
    thread_ = std::thread([this] {
      // One connection is served per server object; the thread ends when that connection does.
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::vector<char> buffer(chunk);
      std::uint64_t taken = 0;
      for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        // Bytes short of a whole unit stay in `taken` for the next receive. With a unit of 1, a
        // receive of 3 bytes gives 3 answers; with the bulk unit, many receives add up to
        // 4,194,304 before one answer goes out.
        for (taken += static_cast<std::uint64_t>(got); taken >= unit_; taken -= unit_) {
          if (!send_all(fd, "a", 1)) break;
        }
      }
      ::close(fd);
    });
  }
  // The shutdown wakes a thread still blocked in accept. If a connection was accepted, the
  // client's end must be closed first, or the join waits on its receive. The listener is closed
  // after the join, so its number cannot be reused while the thread may still use it.
  ~ack_server_t() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint32_t unit_;
  // Has to stay above listener_: members are initialised in this order, and listener_'s
  // initialiser writes the port here. The other way round, the zero would overwrite it.
  std::uint16_t port_ = 0;
  int listener_;
  std::thread thread_;
};

struct no_script_t : app::i_tunnel_script_host_t {
  void run_script(const base::string_t&, bool, bool) override {}
  void stop_script() override {}
};

// One side's controller and fibers; its pushes are written in the wire form
// and read back as the peer's packets.
struct side_t : app::i_tunnel_link_t {
  explicit side_t(bool incoming)
      : fibers(*this, shared, app::is_loopback_destination),
        tunnel(true, incoming, *this, script, fibers, shared) {
    // These ids must match the cases in wrap: the peer's registry rebuilds a packet by its id, and
    // wrap then picks the message type by the same id.
    registry.add_factory(0x33, base::prot::make_packet_factory<app::tunnel_open_packet_t>());
    registry.add_factory(0x34, base::prot::make_packet_factory<app::tunnel_data_packet_t>());
    registry.add_factory(0x35, base::prot::make_packet_factory<app::tunnel_close_packet_t>());
    registry.add_factory(0x36, base::prot::make_packet_factory<app::tunnel_config_packet_t>());
  }
  const void* source() const override { return this; }
  const void* buffer() const override { return this; }
  // Delivery is a direct call: the packet is serialised, parsed by the peer's registry and handled
  // by the peer's tunnel before push returns. A packet is dropped if there is no peer or it cannot
  // be read back.
  void push(const tqnet::packet_ref_t& packet, std::uint32_t) override {
    if (peer == nullptr) return;
    base::byte_buffer_t bytes;
    base::prot::data_writer_be_t writer(bytes);
    registry.write_packet(*packet, writer);
    base::prot::data_reader_be_t reader(bytes.peek(bytes.size()), bytes.size());
    const tqnet::packet_ref_t read = peer->registry.read_packet(reader);
    if (read) peer->tunnel.handle(peer->wrap(read));
  }
  // Called on the receiving side, so the message carries the receiver's own address, the same one
  // its source() returns.
  fiber::msg_ref_t wrap(const tqnet::packet_ref_t& packet) {
    switch (packet->id()) {
      case 0x33:
        return tqnet::make_packet_msg<app::tunnel_open_packet_t>(this, packet, 0, 0);
      case 0x34:
        return tqnet::make_packet_msg<app::tunnel_data_packet_t>(this, packet, 0, 0);
      case 0x35:
        return tqnet::make_packet_msg<app::tunnel_close_packet_t>(this, packet, 0, 0);
      default:
        return tqnet::make_packet_msg<app::tunnel_config_packet_t>(this, packet, 0, 0);
    }
  }

  // The declaration order matters: fibers is built with a reference to shared, and tunnel with
  // references to script, fibers and shared, so those come first and are destroyed last.
  base::prot::packet_registry_t registry;
  app::tunnel_shared_t shared;
  no_script_t script;
  app::tunnel_fibers_t fibers;
  app::tcp_tunnel_t tunnel;
  // Not owned. Null until both sides exist and again before either is destroyed.
  side_t* peer = nullptr;
};

// A forward tunnel from a free port to `destination`, running on a
// scheduler thread until destroyed.
class tunnel_t {
 public:
  // Returns only once the tunnel is listening, so a caller can connect to port() straight away.
  explicit tunnel_t(std::uint16_t destination) {
    // The probe only finds a free port number; it is closed at once so that the tunnel itself can
    // listen there.
    const int probe = listen_loopback(port_);
    ::close(probe);
    thread_ = std::thread([this, destination] {
      fiber::scheduler_t scheduler;
      fiber::spawn(&scheduler, [&] {
        // Both sides live on this fiber's stack and run on this one thread, which is why push can
        // call into the other side without a lock.
        side_t controlling(false);
        side_t controlled(true);
        controlling.peer = &controlled;
        controlled.peer = &controlling;
        const app::permission_state_t granted(1 | 2 | 8);
        controlled.tunnel.on_permission(granted);
        controlling.tunnel.on_permission(granted);
        app::tcp_tunnel_map_t map;
        map.forward.set(port_, {"127.0.0.1", destination});
        controlling.tunnel.set_rules(map, startup_script_config_t());
        while (controlling.fibers.listening() == 0) fiber::sleep(1);
        ready_ = true;
        while (!stop_) fiber::sleep(20);
        // The sides are destroyed one after the other, so both links are cut first; a packet
        // pushed during teardown is then dropped instead of reaching a side that is already gone.
        controlling.peer = nullptr;
        controlled.peer = nullptr;
      });
      scheduler.run();
    });
    while (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~tunnel_t() {
    // The fiber looks at the flag between sleeps of 20 ms, so the join can take about that long.
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  // Written before the thread starts and only read afterwards, so unlike the two flags below it
  // need not be atomic.
  std::uint16_t port_ = 0;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// 4 MiB, then the server's byte that says all of it arrived.
void run_bulk(benchmark::State& state, int fd) {
  std::vector<char> data(chunk, 0x5a);
  for (auto _ : state) {
    for (std::uint32_t sent = 0; sent < bulk_bytes; sent += chunk) {
      if (!send_all(fd, data.data(), chunk)) {
        state.SkipWithError("send failed");
        return;
      }
    }
    // Waiting for the answer puts the arrival of the data into the measured time, not just its
    // hand-over to the socket buffers, and leaves nothing in flight for the next iteration.
    char ack = 0;
    if (::recv(fd, &ack, 1, MSG_WAITALL) != 1) {
      state.SkipWithError("no acknowledge");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bulk_bytes);
}

void run_echo(benchmark::State& state, int fd) {
  for (auto _ : state) {
    char byte = 'p';
    // The server sends back 'a' rather than the 'p' it got; only the arrival of one byte counts.
    if (!send_all(fd, &byte, 1) || ::recv(fd, &byte, 1, MSG_WAITALL) != 1) {
      state.SkipWithError("no echo");
      return;
    }
  }
}

template <bool through_tunnel, bool bulk>
void connection(benchmark::State& state) {
  // The unit gives one answer per iteration in both modes: after 4 MiB for bulk, after every byte
  // for echo. The server is declared before the tunnel and so outlives it.
  const ack_server_t server(bulk ? bulk_bytes : 1);
  std::unique_ptr<tunnel_t> tunnel;
  if (through_tunnel) tunnel = std::make_unique<tunnel_t>(server.port());
  // The client code is the same either way and only the port differs, so the gap between paired
  // figures is the tunnel's cost.
  const int fd = connect_loopback(through_tunnel ? tunnel->port() : server.port());
  if (fd < 0) {
    state.SkipWithError("connect failed");
    return;
  }
  if (bulk) {
    run_bulk(state, fd);
  } else {
    run_echo(state, fd);
  }
  ::close(fd);
}

void tunnel_bulk(benchmark::State& state) { connection<true, true>(state); }
void tunnel_loopback_tcp_bulk(benchmark::State& state) { connection<false, true>(state); }
void tunnel_echo_round_trip(benchmark::State& state) { connection<true, false>(state); }
void tunnel_loopback_tcp_echo_round_trip(benchmark::State& state) {
  connection<false, false>(state);
}

// Real time is used because much of the work happens on the server and tunnel threads, which this
// thread's CPU time would leave out.
BENCHMARK(tunnel_bulk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(tunnel_loopback_tcp_bulk)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(tunnel_echo_round_trip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(tunnel_loopback_tcp_echo_round_trip)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
