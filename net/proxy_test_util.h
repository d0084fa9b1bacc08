#pragma once
// Scripted loopback proxies for the proxy stream tests, each on a thread of
// its own with blocking sockets. Every wait is bounded.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tqnet::test {

class loopback_server_t {
 public:
  loopback_server_t() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  virtual ~loopback_server_t() {
    finish();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }
  // After the tunnel is set up, relay to this loopback port instead of echoing.
  void forward_to(std::uint16_t port) { forward_port_ = port; }
  // What the server thread recorded of its client's bytes so far.
  std::string received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 protected:
  void start() {
    thread_ = std::thread([this] { serve(); });
  }
  // Every derived destructor calls this first: the thread reads the derived
  // object's script, which is gone by the time the base destructor runs.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  virtual void serve() = 0;

  // -1 after thirty seconds without a connection or when stopping: a
  // client under test may take seconds to start on a loaded machine.
  int accept_one() {
    for (int i = 0; i < 3000 && !stop_; ++i) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        ++connections_;
        return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      }
    }
    return -1;
  }
  // One byte, false after two seconds, on close or when stopping.
  bool read_byte(int fd, char& c) {
    for (int i = 0; i < 200 && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) return ::recv(fd, &c, 1, 0) == 1;
    }
    return false;
  }
  bool read_exact(int fd, std::string& out, std::size_t n) {
    out.clear();
    char c;
    while (out.size() < n && read_byte(fd, c)) out.push_back(c);
    return out.size() == n;
  }
  static void send_all(int fd, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
  // Echoes (or relays to the forward port) until a side closes, the
  // server stops or nothing moves for two seconds.
  void echo(int fd) {
    if (forward_port_ == 0) {
      char c;
      while (read_byte(fd, c)) send_all(fd, std::string(1, c));
      return;
    }
    const int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(forward_port_);
    if (::connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      for (int idle = 0; idle < 200 && !stop_;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(p, 2, 10) <= 0) {
          ++idle;
          continue;
        }
        idle = 0;
        char buffer[16384];
        bool open = true;
        for (int i = 0; i < 2 && open; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const ssize_t n = ::recv(p[i].fd, buffer, sizeof buffer, 0);
          if (n <= 0)
            open = false;
          else
            send_all(i == 0 ? target : fd, std::string(buffer, static_cast<std::size_t>(n)));
        }
        if (!open) break;
      }
    }
    ::close(target);
  }

  void record(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(bytes);
  }

  std::atomic<bool> stop_{false};
  std::mutex mutex_;

 private:
  std::string received_;
  int listener_;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<std::uint16_t> forward_port_{0};
  std::thread thread_;
};

// An HTTP proxy that answers each request head with the next scripted
// answer, closing the connection after an answer marked so; after the last
// answer it echoes the tunnel.
class scripted_http_proxy_t : public loopback_server_t {
 public:
  struct answer_t {
    std::string text;
    bool close_after = false;
  };
  explicit scripted_http_proxy_t(std::vector<answer_t> answers) : answers_(std::move(answers)) {
    start();
  }
  ~scripted_http_proxy_t() override { finish(); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() override {
    std::size_t next = 0;
    int fd = accept_one();
    while (fd >= 0 && next < answers_.size()) {
      std::string head;
      char c;
      while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos && read_byte(fd, c))
        head.push_back(c);
      if (head.find("\r\n\r\n") == std::string::npos) break;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
      }
      const answer_t& answer = answers_[next++];
      send_all(fd, answer.text);
      if (answer.close_after) {
        ::close(fd);
        fd = accept_one();
      }
    }
    if (fd >= 0) {
      echo(fd);
      ::close(fd);
    }
  }

  std::vector<answer_t> answers_;
  std::vector<std::string> requests_;
};

// A byte-level script: for each step, read `expect` bytes, then send `reply`;
// afterwards echo. Records everything read.
class scripted_byte_proxy_t : public loopback_server_t {
 public:
  struct step_t {
    std::size_t expect;
    std::string reply;
  };
  explicit scripted_byte_proxy_t(std::vector<step_t> steps) : steps_(std::move(steps)) { start(); }
  ~scripted_byte_proxy_t() override { finish(); }

 private:
  void serve() override {
    const int fd = accept_one();
    if (fd < 0) return;
    for (const step_t& step : steps_) {
      std::string got;
      const bool whole = read_exact(fd, got, step.expect);
      record(got);
      if (!whole) break;
      send_all(fd, step.reply);
    }
    echo(fd);
    ::close(fd);
  }

  std::vector<step_t> steps_;
};

}  // namespace tqnet::test
