#pragma once
// Plain TCP on one machine's loopback for the tunnel stages: an echo server
// on threads inside a machine's namespace, and a client there that sends
// bytes and reads what comes back. Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/network_test_util.h"

namespace e2e {

class ns_echo_server_t {
 public:
  // On the node's loopback, or with `every_address` on all its addresses.
  ns_echo_server_t(const network_t& network, network_t::node_t node, bool every_address = false) {
    if (::pipe2(stop_, O_CLOEXEC) != 0) return;
    std::promise<std::uint16_t> bound;
    std::future<std::uint16_t> port = bound.get_future();
    acceptor_ = std::thread([this, &network, node, &bound, every_address] {
      const int listener = network.enter(node) ? listen_on(every_address) : -1;
      sockaddr_in address{};
      socklen_t size = sizeof address;
      if (listener < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size)) {
        bound.set_value(0);
        if (listener >= 0) ::close(listener);
        return;
      }
      bound.set_value(ntohs(address.sin_port));
      accept_until_stopped(listener);
      ::close(listener);
    });
    port_ = port.get();
  }
  ~ns_echo_server_t() {
    if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
    if (acceptor_.joinable()) acceptor_.join();
    std::lock_guard<std::mutex> guard(lock_);
    for (std::thread& t : echoers_) t.join();
    for (const int fd : stop_)
      if (fd >= 0) ::close(fd);
  }
  ns_echo_server_t(const ns_echo_server_t&) = delete;
  ns_echo_server_t& operator=(const ns_echo_server_t&) = delete;

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }
  // Connections whose other end has not closed yet.
  int open_connections() const { return open_.load(); }

 private:
  static int listen_on(bool every_address) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(every_address ? INADDR_ANY : INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 32) != 0) {
      if (fd >= 0) ::close(fd);
      return -1;
    }
    return fd;
  }
  void accept_until_stopped(int listener) {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & POLLIN)) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++accepted_;
      ++open_;
      std::lock_guard<std::mutex> guard(lock_);
      echoers_.emplace_back([this, client] {
        echo(client);
        ::close(client);
        --open_;
      });
    }
  }
  void echo(int client) {
    char buffer[65536];
    for (;;) {
      pollfd fds[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(fds, 2, 1000) < 0 || (fds[1].revents & POLLIN)) return;
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t at = 0; at < got;) {
        const ssize_t put = ::write(client, buffer + at, static_cast<std::size_t>(got - at));
        if (put <= 0) return;
        at += put;
      }
    }
  }

  int stop_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> echoers_;
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
};

struct tcp_exchange_t {
  bool connected = false;
  std::string got;
  // The other end closed (or reset) the connection.
  bool closed = false;
};

// From a thread inside `node`: connects to its 127.0.0.1:`port`, sends
// `bytes` while reading what comes back, until as many bytes came back,
// the connection closed or `ms` passed. With `half_close` the writing side
// is shut once all came back, and the close that follows is waited for;
// with `hold` the connection stays as it is until the other end closes it.
inline tcp_exchange_t tcp_exchange(const network_t& network, network_t::node_t node,
                                   std::uint16_t port, const std::string& bytes, int ms,
                                   bool half_close = false, bool hold = false,
                                   std::atomic<std::size_t>* got_so_far = nullptr) {
  tcp_exchange_t outcome;
  std::thread client([&] {
    if (!network.enter(node)) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const auto left = [&] {
      return static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                   std::chrono::steady_clock::now())
                 .count()));
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
      ::close(fd);
      return;
    }
    pollfd wait_connect{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&wait_connect, 1, left()) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
      ::close(fd);
      return;
    }
    outcome.connected = true;
    std::size_t sent = 0;
    bool shut = false;
    char buffer[65536];
    while (left() > 0 && !outcome.closed) {
      if (half_close && !shut && outcome.got.size() >= bytes.size()) {
        ::shutdown(fd, SHUT_WR);
        shut = true;
      }
      if (!half_close && !hold && outcome.got.size() >= bytes.size()) break;
      pollfd fds{fd, static_cast<short>(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
      if (::poll(&fds, 1, std::min(left(), 200)) < 0) break;
      if (fds.revents & POLLOUT) {
        const ssize_t put = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put > 0) sent += static_cast<std::size_t>(put);
      }
      if (fds.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got > 0) {
          outcome.got.append(buffer, static_cast<std::size_t>(got));
          if (got_so_far != nullptr) got_so_far->store(outcome.got.size());
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
          outcome.closed = true;
        }
      }
    }
    ::close(fd);
  });
  client.join();
  return outcome;
}

struct tcp_echo_figures_t {
  // The echoed bytes over the time they took to come back; zero when the
  // run failed.
  double mb_per_s = 0;
  // One byte's round trip, on average.
  double round_trip_us = 0;
};

// From a thread inside `node`: one connection to `host` (host order, its
// loopback unless told) at `port`,
// `bytes` bytes sent while they come back, at most `window` of them on
// the way, then `round_trips` one-byte echoes one after the other, all
// within `ms`.
inline tcp_echo_figures_t tcp_echo_figures(const network_t& network, network_t::node_t node,
                                           std::uint16_t port, std::size_t bytes,
                                           std::size_t window, int round_trips, int ms,
                                           std::uint32_t host = INADDR_LOOPBACK) {
  tcp_echo_figures_t figures;
  std::thread client([&] {
    if (!network.enter(node)) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(host);
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::milliseconds(ms);
    const auto left = [&] {
      return static_cast<int>(std::max<long long>(
          0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                   std::chrono::steady_clock::now())
                 .count()));
    };
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::fcntl(fd, F_SETFL, O_NONBLOCK) != 0) {
      ::close(fd);
      return;
    }
    const std::string out(bytes, 'x');
    std::vector<char> buffer(65536);
    std::size_t sent = 0, got = 0;
    const auto bulk_start = std::chrono::steady_clock::now();
    while (got < bytes && left() > 0) {
      const std::size_t room = std::min(bytes - sent, window - (sent - got));
      pollfd fds{fd, static_cast<short>(POLLIN | (room > 0 ? POLLOUT : 0)), 0};
      if (::poll(&fds, 1, std::min(left(), 200)) < 0) break;
      if (fds.revents & POLLOUT) {
        const ssize_t put = ::send(fd, out.data() + sent, room, MSG_NOSIGNAL);
        if (put > 0) sent += static_cast<std::size_t>(put);
      }
      if (fds.revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t read = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (read <= 0 && (read == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))) break;
        if (read > 0) got += static_cast<std::size_t>(read);
      }
    }
    const auto bulk_end = std::chrono::steady_clock::now();
    int echoed = 0;
    while (got == bytes && echoed < round_trips && left() > 0) {
      const char byte = 'e';
      if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) break;
      pollfd fds{fd, POLLIN, 0};
      if (::poll(&fds, 1, left()) != 1) break;
      char back = 0;
      if (::recv(fd, &back, 1, 0) != 1 || back != byte) break;
      ++echoed;
    }
    const auto echo_end = std::chrono::steady_clock::now();
    ::close(fd);
    if (got != bytes || echoed != round_trips) return;
    figures.mb_per_s = static_cast<double>(bytes) / 1e6 /
                       std::chrono::duration<double>(bulk_end - bulk_start).count();
    figures.round_trip_us =
        std::chrono::duration<double, std::micro>(echo_end - bulk_end).count() / round_trips;
  });
  client.join();
  return figures;
}

}  // namespace e2e
