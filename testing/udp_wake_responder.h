#pragma once
// The device end of a UDP wake request, for tests: listens on an address
// and port (667 as the client sends to; binding it needs root or
// CAP_NET_BIND_SERVICE), answers a request {6, 16-byte id} for a known id
// with {7, 6-byte MAC} (optionally cut or padded to test the client's size
// checks), and records every datagram it gets. One thread; the destructor
// stops it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/relay_notices.h"

namespace testing {

struct wake_datagram_t {
  std::chrono::steady_clock::time_point time;
  std::string from_address;
  std::uint16_t from_port = 0;
  bytes_t bytes;
};

class udp_wake_responder_t {
 public:
  explicit udp_wake_responder_t(const std::string& address = "127.0.0.1", std::uint16_t port = 667);
  ~udp_wake_responder_t();
  udp_wake_responder_t(const udp_wake_responder_t&) = delete;
  udp_wake_responder_t& operator=(const udp_wake_responder_t&) = delete;

  // False when the port could not be bound (tests skip with a message).
  bool bound() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  void add_device(const device_id_t& id, const mac_t& mac);
  // The answer's size: 7 as specified; 6 (too short) or more (padded with
  // zeros) to test the client. 0: never answer.
  void set_answer_size(std::size_t size);
  std::vector<wake_datagram_t> received() const;
  // Waits until at least `count` datagrams arrived; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void run();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::map<device_id_t, mac_t> devices_;
  std::size_t answer_size_ = 7;
  std::vector<wake_datagram_t> received_;
  std::thread thread_;
};

}  // namespace testing
