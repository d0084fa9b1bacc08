// TLS throughput of tls_stream_t on the scheduler next to a bare OpenSSL
// loop in the same run, and packets per second through the packet stream
// over TLS. Each side of a link runs on a scheduler thread of its own, as
// two processes would; the yardstick runs its two ends on two threads too.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "base/crypto/tls_context.h"
#include "fiber/fiber.h"
#include "fiber/scheduler.h"
#include "net/packet_stream.h"
#include "net/tcp_socket.h"
#include "net/tls_context.h"
#include "net/tls_stream.h"
#include "net/tls_test_util.h"

namespace {

using namespace tqnet;

// The cipher both measurements use.
constexpr const char* bench_cipher = "ECDHE-ECDSA-AES128-GCM-SHA256";
constexpr std::uint32_t block_size = 64 * 1024;
constexpr std::uint32_t blocks_per_iteration = 64;  // 4 MiB
constexpr std::uint32_t wait_ms = 30000;

struct identities_t {
  test::test_identity_t client = test::make_self_signed_identity("bench client");
  test::test_identity_t server = test::make_self_signed_identity("bench server");
};

const identities_t& identities() {
  static const identities_t ids;
  return ids;
}

tls_context_ref_t bench_context(const test::test_identity_t& id) {
  tls_context_ref_t ctx(new tls_context_t);
  ctx->set_credentials(id.key, id.cert);
  ctx->set_accept_self_signed(true);
  ctx->set_cipher_list(bench_cipher);
  return ctx;
}

// A fixed roomy send buffer and no Nagle on both sides, so the yardstick
// measures TLS rather than the kernel's buffer sizing.
void tune_for_bulk(tcp_socket_t& socket) {
  socket.set_send_buffer_size(4u << 20);
  socket.set_nodelay(true);
}

// A listening socket on 127.0.0.1 made on one scheduler, its port handed to
// a second scheduler thread that connects. Each side runs `body` with its
// TLS stream once the handshake is done.
void run_tls_link(const std::function<void(tls_stream_t&)>& client_body,
                  const std::function<void(tls_stream_t&)>& server_body) {
  std::atomic<std::uint16_t> port{0};
  std::thread server_thread([&] {
    fiber::scheduler_t scheduler;
    fiber::spawn(&scheduler, [&] {
      base::auto_acquire_t<tcp_socket_t> listener(new tcp_socket_t);
      base::ip_address_t loopback;
      loopback.parse("127.0.0.1");
      listener->listen_address(loopback, 0);
      base::ip_address_t local;
      std::uint16_t bound = 0;
      listener->local_address(local, bound);
      port = bound;
      base::auto_acquire_t<tcp_socket_t> socket(new tcp_socket_t);
      for (;;) {
        fiber::msg_ref_t msg = fiber::receive(true);
        if (!msg) return;
        if (stream_event<tcp_socket_t::accept_msg_t>(listener.get(), msg)) break;
      }
      socket->accept(*listener);
      tune_for_bulk(*socket);
      tls_stream_ref_t tls(new tls_stream_t);
      tls->set_base_stream(socket);
      tls->set_context(*bench_context(identities().server));
      if (!result_is_success(tls->start_handshake(true, base::deadline_t::starting_now(wait_ms))))
        return;
      server_body(*tls);
    });
    scheduler.run();
  });
  while (port.load() == 0) std::this_thread::yield();
  fiber::scheduler_t scheduler;
  fiber::spawn(&scheduler, [&] {
    base::auto_acquire_t<tcp_socket_t> socket(new tcp_socket_t);
    base::ip_address_t loopback;
    loopback.parse("127.0.0.1");
    if (!result_is_success(socket->connect_address(loopback, port.load(),
                                                   base::deadline_t::starting_now(wait_ms))))
      return;
    tune_for_bulk(*socket);
    tls_stream_ref_t tls(new tls_stream_t);
    tls->set_base_stream(socket);
    tls->set_context(*bench_context(identities().client));
    if (!result_is_success(tls->start_handshake(false, base::deadline_t::starting_now(wait_ms))))
      return;
    client_body(*tls);
  });
  scheduler.run();
  server_thread.join();
}

void tls_stream_bulk(benchmark::State& state) {
  std::vector<char> block(block_size, 'b');
  run_tls_link(
      [&](tls_stream_t& tls) {
        std::uint8_t stop = 0;
        for (auto _ : state) {
          for (std::uint32_t i = 0; i < blocks_per_iteration; ++i)
            if (!result_is_success(tls.write_all(block.data(), block_size, wait_ms))) {
              state.SkipWithError("write failed");
              return;
            }
          // The receiver confirms each iteration, so the clock covers delivery.
          char ack;
          tls.read_all(&ack, 1, wait_ms);
        }
        stop = 1;
        tls.write_all(&stop, 1, wait_ms);
        char done;
        tls.read_all(&done, 1, wait_ms);
        state.SetLabel(tls.cipher_description().c_str());
      },
      [&](tls_stream_t& tls) {
        std::vector<char> in(block_size * blocks_per_iteration);
        for (;;) {
          // One byte tells apart the end from the next iteration.
          if (!result_is_success(tls.read_all(in.data(), 1, wait_ms))) return;
          if (in[0] == 1) break;
          if (!result_is_success(tls.read_all(in.data() + 1, in.size() - 1, wait_ms))) return;
          tls.write_all("a", 1, wait_ms);
        }
        tls.write_all("d", 1, wait_ms);
      });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size *
                          blocks_per_iteration);
}
BENCHMARK(tls_stream_bulk)->UseRealTime()->Unit(benchmark::kMillisecond);

// The yardstick: blocking SSL_write / SSL_read over two connected
// descriptors, the same cipher and block size, the reader on a second thread.
void openssl_bulk(benchmark::State& state, int client_fd, int server_fd) {
  base::ssl_context_t client_ctx;
  base::ssl_context_t server_ctx;
  bench_context(identities().client)->apply(client_ctx);
  bench_context(identities().server)->apply(server_ctx);
  base::ssl_t client;
  base::ssl_t server;
  client.create(client_ctx);
  server.create(server_ctx);
  SSL_set_fd(client.get(), client_fd);
  SSL_set_fd(server.get(), server_fd);
  std::thread reader([&] {
    if (SSL_accept(server.get()) != 1) return;
    std::vector<char> in(block_size);
    for (;;) {
      std::size_t want = block_size * blocks_per_iteration;
      char first = 0;
      if (SSL_read(server.get(), &first, 1) != 1 || first == 1) break;
      --want;
      while (want > 0) {
        const int n = SSL_read(server.get(), in.data(),
                               static_cast<int>(std::min<std::size_t>(want, in.size())));
        if (n <= 0) return;
        want -= static_cast<std::size_t>(n);
      }
      SSL_write(server.get(), "a", 1);
    }
  });
  if (SSL_connect(client.get()) != 1) {
    state.SkipWithError("handshake");
  } else {
    std::vector<char> block(block_size, 'b');
    for (auto _ : state) {
      for (std::uint32_t i = 0; i < blocks_per_iteration; ++i)
        SSL_write(client.get(), block.data(), block_size);
      char ack;
      SSL_read(client.get(), &ack, 1);
    }
    const char stop = 1;
    SSL_write(client.get(), &stop, 1);
    state.SetLabel(SSL_CIPHER_get_name(SSL_get_current_cipher(client.get())));
  }
  reader.join();
  close(client_fd);
  close(server_fd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * block_size *
                          blocks_per_iteration);
}

void openssl_socketpair_bulk(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  openssl_bulk(state, fds[0], fds[1]);
}
BENCHMARK(openssl_socketpair_bulk)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same over loopback TCP with the socket settings of tls_stream_bulk, to
// tell the transport's share from the TLS layer's.
void openssl_tcp_bulk(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 1);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("connect");
    close(listener);
    close(client);
    return;
  }
  const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  close(listener);
  const int size = 4 << 20;
  const int on = 1;
  for (int fd : {client, server}) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  openssl_bulk(state, client, server);
}
BENCHMARK(openssl_tcp_bulk)->UseRealTime()->Unit(benchmark::kMillisecond);

// 100-byte packets through a packet stream over TLS; the receiver confirms
// every batch with a one-byte frame.
void packet_stream_tls_packets(benchmark::State& state) {
  constexpr std::uint32_t batch = 2000;
  std::vector<char> packet(100, 'p');
  run_tls_link(
      [&](tls_stream_t& tls) {
        packet_stream_ref_t stream(new packet_stream_t(framing_u16));
        stream->set_base_stream(stream_ref_t(&tls));
        for (auto _ : state) {
          for (std::uint32_t i = 0; i < batch; ++i) stream->write_packet(packet.data(), 100);
          base::auto_blob_t ack;
          if (!result_is_success(
                  stream->read_packet(ack, base::deadline_t::starting_now(wait_ms)))) {
            state.SkipWithError("no ack");
            return;
          }
        }
        stream->write_packet("", 0);
        base::auto_blob_t done;
        stream->read_packet(done, base::deadline_t::starting_now(wait_ms));
      },
      [&](tls_stream_t& tls) {
        packet_stream_ref_t stream(new packet_stream_t(framing_u16));
        stream->set_base_stream(stream_ref_t(&tls));
        stream->start_reading(true);
        std::uint32_t got = 0;
        for (;;) {
          fiber::msg_ref_t msg = fiber::receive(true);
          if (!msg) return;
          auto* frame = event_from<packet_stream_t::packet_msg_t>(stream.get(), msg);
          if (!frame) {
            if (event_from<stream_t::error_msg_t>(stream.get(), msg) ||
                event_from<stream_t::close_msg_t>(stream.get(), msg))
              return;
            continue;
          }
          if (frame->payload.size() == 0) break;
          if (++got == batch) {
            got = 0;
            stream->write_packet("a", 1);
          }
        }
        stream->write_packet("d", 1);
      });
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * batch);
}
BENCHMARK(packet_stream_tls_packets)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
