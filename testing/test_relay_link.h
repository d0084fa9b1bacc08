#pragma once
// Inside the test relay: an instance (listener and TLS context) and a link
// (one client's TLS connection, served on a thread of its own). Only the
// link's own thread touches its SSL object; other threads queue frames and
// wake it.

#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_relay.h"

namespace testing {

inline constexpr int poll_ms = 20;

struct test_relay_t::instance_t {
  relay_instance_spec_t spec;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  std::thread thread;
};

struct test_relay_t::link_t {
  test_relay_t* relay = nullptr;
  instance_t* instance = nullptr;
  std::uint32_t id = 0;
  int fd = -1;
  int wake_fd = -1;
  SSL* ssl = nullptr;
  std::thread thread;
  std::mutex outbox_mutex;
  struct outgoing_t {
    std::chrono::steady_clock::time_point due;
    bytes_t payload;
  };
  std::vector<outgoing_t> outbox;  // frame payloads, written by the link's own thread
  // Under the relay's mutex:
  bool registered = false;  // past the hello
  bool registering = false;
  bool alive = true;
  std::atomic<bool> closing{false};
  std::string fingerprint;
  std::string observed_address;
  std::uint16_t observed_port = 0;
  std::uint16_t version = 0;
  std::string alpn;  // written by the TLS accept, before the link is registered
  std::uint32_t next_offer_id = 1;

  std::atomic<bool> finished{false};

  ~link_t() {
    if (wake_fd >= 0) ::close(wake_fd);
    if (fd >= 0) ::close(fd);
  }
  bool read_exact(std::uint8_t* into, std::size_t n, const std::atomic<bool>& stop) {
    while (n > 0) {
      if (SSL_pending(ssl) == 0) {
        flush();
        pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        const int r = ::poll(p, 2, poll_ms);
        if (stop || closing) return false;
        if (p[1].revents & POLLIN) {
          std::uint64_t count = 0;
          if (::read(wake_fd, &count, sizeof count) < 0) count = 0;
        }
        if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      }
      const int got = SSL_read(ssl, into, static_cast<int>(n));
      if (got <= 0) return false;
      into += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // On the link's own thread only.
  bool send(const bytes_t& payload) {
    bytes_t frame{static_cast<std::uint8_t>(payload.size() >> 8),
                  static_cast<std::uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Recorded before the write: a client that reacts to the frame must find
    // it among the sent ones.
    relay->record_sent(*this, payload);
    return SSL_write(ssl, frame.data(), static_cast<int>(frame.size())) ==
           static_cast<int>(frame.size());
  }
  // From any thread.
  void queue(bytes_t payload, std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
    {
      std::lock_guard<std::mutex> lock(outbox_mutex);
      outbox.push_back({std::chrono::steady_clock::now() + delay, std::move(payload)});
    }
    wake();
  }
  void wake() {
    const std::uint64_t one = 1;
    if (::write(wake_fd, &one, sizeof one) < 0) return;
  }
  // Writes what is due, in order; what is not due yet waits.
  void flush() {
    std::vector<bytes_t> due;
    {
      std::lock_guard<std::mutex> lock(outbox_mutex);
      const auto now = std::chrono::steady_clock::now();
      std::vector<outgoing_t> later;
      for (outgoing_t& out : outbox) {
        if (out.due <= now)
          due.push_back(std::move(out.payload));
        else
          later.push_back(std::move(out));
      }
      outbox.swap(later);
    }
    for (const bytes_t& payload : due) send(payload);
  }
};

}  // namespace testing
