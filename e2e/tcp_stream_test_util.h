#pragma once
// Streams on one machine's loopback for the tunnel stages, with plain
// sockets: a server that, by the line a connection opens with, sends a
// download and closes first ("get N") or reads the request to its end and
// then answers ("eof"); a download client that can read slowly for a
// while; a client that half-closes and waits for the answer. Every wait is
// bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/digest.h"
#include "e2e/network_test_util.h"

namespace e2e {

// The byte at a position of a download: a slice out of place shows.
inline char download_byte(std::uint64_t at) { return static_cast<char>(at * 131 + at / 4093); }

inline std::string hex_of(const base::auto_blob_t& bytes) {
  std::string hex;
  char two[3];
  for (std::uint32_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes.data()[i]);
    hex += two;
  }
  return hex;
}

// SHA-256 in hex of the first `size` bytes of a download.
inline std::string download_digest(std::uint64_t size) {
  base::digest_t digest(base::digest_t::algorithm_sha256);
  std::vector<char> block(1 << 16);
  for (std::uint64_t at = 0; at < size; at += block.size()) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    for (std::size_t i = 0; i < n; ++i) block[i] = download_byte(at + i);
    digest.update(block.data(), static_cast<std::uint32_t>(n));
  }
  return hex_of(digest.final());
}

namespace detail {

// Waits (bounded by `deadline`) for `events` on `fd`; false on timeout.
inline bool wait_fd(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 500)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

inline bool send_all(int fd, const char* data, std::size_t size,
                     std::chrono::steady_clock::time_point deadline) {
  while (size != 0) {
    const ssize_t put = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      data += put;
      size -= static_cast<std::size_t>(put);
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_fd(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// The connection's first line, without its newline; empty on failure.
inline std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  char c = 0;
  while (line.size() < 256 && wait_fd(fd, POLLIN, deadline) && ::recv(fd, &c, 1, 0) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return "";
}

}  // namespace detail

class ns_stream_server_t {
 public:
  ns_stream_server_t(const network_t& network, network_t::node_t node) {
    std::promise<std::uint16_t> bound;
    std::future<std::uint16_t> port = bound.get_future();
    acceptor_ = std::thread([this, &network, node, &bound] {
      int listener = -1;
      sockaddr_in address{};
      socklen_t size = sizeof address;
      if (network.enter(node)) listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (listener < 0 ||
          ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listener, 16) != 0 ||
          ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        bound.set_value(0);
        if (listener >= 0) ::close(listener);
        return;
      }
      bound.set_value(ntohs(address.sin_port));
      while (!stop_.load()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> guard(lock_);
        servers_.emplace_back([this, client] {
          serve(client);
          ::close(client);
        });
      }
      ::close(listener);
    });
    port_ = port.get();
  }
  ~ns_stream_server_t() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard<std::mutex> guard(lock_);
    for (std::thread& t : servers_) t.join();
  }
  ns_stream_server_t(const ns_stream_server_t&) = delete;
  ns_stream_server_t& operator=(const ns_stream_server_t&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void serve(int client) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    const std::string line = detail::read_line(client, deadline);
    unsigned long long size = 0;
    if (std::sscanf(line.c_str(), "get %llu", &size) == 1) {
      // The whole download, then this end closes first.
      std::vector<char> block(1 << 16);
      for (std::uint64_t at = 0; at < size && !stop_.load(); at += block.size()) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
        for (std::size_t i = 0; i < n; ++i) block[i] = download_byte(at + i);
        if (!detail::send_all(client, block.data(), n, deadline)) return;
      }
    } else if (line == "eof") {
      // The request to its end, then the answer.
      std::uint64_t got = 0;
      char buffer[65536];
      for (;;) {
        if (!detail::wait_fd(client, POLLIN, deadline)) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n == 0) break;
        if (n < 0) return;
        got += static_cast<std::uint64_t>(n);
      }
      const std::string answer = "got " + std::to_string(got) + " bytes";
      detail::send_all(client, answer.data(), answer.size(), deadline);
    }
  }

  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> servers_;
};

namespace detail {

// From a thread inside `node`: a connected socket to `host` (host order,
// its loopback unless told) at `port` with a receive buffer of
// `receive_buffer` (0: the kernel's), or -1.
inline int connect_in(int receive_buffer, std::uint16_t port,
                      std::uint32_t host = INADDR_LOOPBACK) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receive_buffer != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace detail

// From a thread inside `node`: whether a connection to `address` (dotted
// IPv4) at `port` is taken.
inline bool tcp_connects(const network_t& network, network_t::node_t node,
                         const std::string& address, std::uint16_t port) {
  bool connected = false;
  std::thread client([&] {
    in_addr host{};
    if (!network.enter(node) || ::inet_pton(AF_INET, address.c_str(), &host) != 1) return;
    const int fd = detail::connect_in(0, port, ntohl(host.s_addr));
    connected = fd >= 0;
    if (fd >= 0) ::close(fd);
  });
  client.join();
  return connected;
}

struct tcp_download_t {
  bool connected = false;
  std::uint64_t bytes = 0;
  std::string digest;  // SHA-256 in hex of what came
  bool ended = false;  // the end of the stream came, not a reset or the deadline
};

// From a thread inside `node`: asks the server at its loopback `port` for
// `size` bytes and reads them to the end; the first `slow_bytes` slowly
// (16 KiB a read, a pause of `pause_ms` after each, a small receive buffer).
inline tcp_download_t tcp_download(const network_t& network, network_t::node_t node,
                                   std::uint16_t port, std::uint64_t size, std::uint64_t slow_bytes,
                                   int pause_ms, int ms) {
  tcp_download_t outcome;
  std::thread client([&] {
    if (!network.enter(node)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int fd = detail::connect_in(slow_bytes != 0 ? 64 * 1024 : 0, port);
    if (fd < 0) return;
    outcome.connected = true;
    const std::string line = "get " + std::to_string(size) + "\n";
    base::digest_t digest(base::digest_t::algorithm_sha256);
    std::vector<char> buffer(1 << 16);
    if (detail::send_all(fd, line.data(), line.size(), deadline)) {
      while (detail::wait_fd(fd, POLLIN, deadline)) {
        const bool slow = outcome.bytes < slow_bytes;
        const ssize_t got = ::recv(fd, buffer.data(), slow ? 16384 : buffer.size(), 0);
        if (got <= 0) {
          outcome.ended = got == 0;
          break;
        }
        digest.update(buffer.data(), static_cast<std::uint32_t>(got));
        outcome.bytes += static_cast<std::uint64_t>(got);
        if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      }
    }
    ::close(fd);
    outcome.digest = hex_of(digest.final());
  });
  client.join();
  return outcome;
}

// From a thread inside `node`: sends the server at its loopback `port` the
// "eof" line and `request`, shuts its sending side (as nc -N does) and reads
// the answer to the end; empty when none came within `ms`.
inline std::string tcp_half_close_exchange(const network_t& network, network_t::node_t node,
                                           std::uint16_t port, const std::string& request, int ms) {
  std::string answer;
  std::thread client([&] {
    if (!network.enter(node)) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const int fd = detail::connect_in(0, port);
    if (fd < 0) return;
    const std::string all = "eof\n" + request;
    if (detail::send_all(fd, all.data(), all.size(), deadline) && ::shutdown(fd, SHUT_WR) == 0) {
      char buffer[4096];
      while (detail::wait_fd(fd, POLLIN, deadline)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    ::close(fd);
  });
  client.join();
  return answer;
}

}  // namespace e2e
