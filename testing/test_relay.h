#pragma once
// A relay of our own on loopback for end-to-end tests: N instances sharing
// one directory of clients, TLS under a CA made at start, the client's
// certificate requested and its fingerprint recorded, every answer
// scriptable, every received frame recorded. It speaks through its own
// encoder (relay_packets.h), never the client's packet classes.
//
// Each instance listens on its own thread; each link runs on a thread of
// its own with plain OpenSSL. The destructor stops everything.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/relay_packets.h"
#include "testing/relay_wire.h"

namespace testing {

struct relay_instance_spec_t {
  std::string name;
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;  // 0: any free port
};

// How the relay answers a request type (or the hello).
struct reply_script_t {
  enum kind_t { answer, stall, drop, wrong_type, refuse };
  kind_t kind = answer;
  // answer: the code, and the fields after it when the code is 1.
  std::uint8_t code = 1;
  bytes_t fields;
  // refuse (and redirect: refuse with groups): the terminate packet 0x03.
  std::uint32_t refuse_flags = 0;
  std::vector<relay_group_spec_t> groups;
};

// What the relay does after the hello.
struct hello_script_t {
  std::uint16_t min_version = 2;
  std::uint16_t max_version = 3;
  std::vector<std::uint16_t> excluded;
  // answer: accept (0x02); stall: no version request at all; wrong_type: a
  // 0x05 instead of the acceptance; refuse: 0x03 with `groups`.
  reply_script_t reply;
};

struct client_record_t {
  std::uint32_t id = 0;
  std::string alias;
  std::string fingerprint;  // SHA-1 of the certificate's DER, 40 lower-case hex digits
  std::string instance;
  std::string observed_address;
  std::uint16_t observed_port = 0;
  std::uint16_t version = 0;  // agreed in the hello
  std::uint16_t hello_flags = 0;
  bool online = false;  // a registering link is up
};

struct frame_record_t {
  std::chrono::steady_clock::time_point time;
  std::string instance;
  std::uint32_t link = 0;
  bool from_client = true;
  std::uint16_t tag = 0;
  int type = -1;
  bytes_t raw;  // the frame's payload, tag first
  bytes_t attachment;
};

class test_relay_t {
 public:
  explicit test_relay_t(std::vector<relay_instance_spec_t> instances);
  ~test_relay_t();
  test_relay_t(const test_relay_t&) = delete;
  test_relay_t& operator=(const test_relay_t&) = delete;

  bool running() const { return running_; }
  std::string address(const std::string& instance) const;
  std::uint16_t port(const std::string& instance) const;
  std::string ca_pem() const { return ca_pem_; }
  // The "tq.tqnet.*" settings a client needs to use `instance`.
  std::vector<std::pair<std::string, std::string>> client_settings(
      const std::string& instance) const;

  void script_hello(const hello_script_t& script);
  void script_request(std::uint8_t request_type, const reply_script_t& script);
  // A packet (type byte first) to every link that has passed the hello.
  void send_to_clients(const bytes_t& packet);

  std::vector<client_record_t> clients() const;
  std::vector<frame_record_t> frames() const;
  // Waits until a recorded frame matches; false on time-out. Blocks the
  // calling thread: from a fiber, poll frames() between sleeps instead.
  bool wait_for_frame(const std::function<bool(const frame_record_t&)>& match,
                      std::chrono::milliseconds limit);

  struct instance_t;
  struct link_t;

 private:
  friend struct link_t;
  void listen_loop(instance_t& instance);
  void serve(std::shared_ptr<link_t> link);
  client_record_t& register_client(const std::string& fingerprint, const std::string& instance);
  void record(const frame_record_t& frame);
  // The 0x07 fields after the code for a 0x06 lookup; code 23 when unknown.
  bytes_t peer_lookup(const bytes_t& request, std::uint8_t& code);

  std::string ca_pem_;
  bool running_ = false;
  std::vector<std::unique_ptr<instance_t>> instances_;
  mutable std::mutex mutex_;
  std::condition_variable frames_changed_;
  hello_script_t hello_;
  std::map<std::uint8_t, reply_script_t> scripts_;
  std::vector<client_record_t> directory_;
  std::vector<frame_record_t> frames_;
  std::vector<std::shared_ptr<link_t>> owned_links_;
  std::atomic<bool> stop_{false};
  std::uint32_t next_client_id_ = 1000;
  std::uint32_t next_link_ = 1;
};

}  // namespace testing
