#pragma once
// A session process environment whose machine the test scripts: starts,
// announcements, connects, lookups, signals, sleeps and the console user,
// each recorded; and a session process that answers the start handshake.
//
// Included by tests only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fiber/fiber.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/scripted_links_test_util.h"
#include "service/host/session_process.h"

namespace app::test {

using connect_msg_t = tqnet::packet_endpoint_t::connect_msg_t;

// "backend_started" as the fake machine gives it: after a number of takes.
class fake_started_t : public i_backend_started_t {
 public:
  explicit fake_started_t(std::uint32_t& takes, std::uint32_t signalled_at)
      : takes_(takes), signalled_at_(signalled_at) {}
  bool take() override { return ++takes_ == signalled_at_; }

 private:
  std::uint32_t& takes_;
  std::uint32_t signalled_at_;
};

class fake_env_t : public i_session_process_env_t {
 public:
  explicit fake_env_t(scripted_process_t& process) : process_(process) {}
  std::unique_ptr<i_backend_started_t> watch_backend_started(std::uint32_t console) override {
    steps.push_back("watch " + std::to_string(console));
    if (!event_opens) return nullptr;
    return std::make_unique<fake_started_t>(takes, signalled_at);
  }
  std::int32_t start_backend(std::uint32_t uid, bool elevated) override {
    starts.push_back({uid, elevated});
    steps.push_back(elevated ? "start elevated" : "start");
    if (!start_pids.empty()) {
      const std::int32_t pid = start_pids.front();
      start_pids.erase(start_pids.begin());
      return pid;
    }
    return start_pid;
  }
  bool announce_session(std::uint32_t uid, std::uint32_t,
                        const base::auto_blob_t& secret) override {
    if (announce_refusals > 0) {
      --announce_refusals;
      return false;
    }
    announced.push_back({uid, secret.to_hex()});
    return true;
  }
  bool connect(std::int32_t pid, std::uint32_t) override {
    connects.push_back(pid);
    fiber::post(fiber::current(), fiber::msg_ref_t(new connect_msg_t(&process_.end)));
    return true;
  }
  void disconnect() override { ++disconnects; }
  std::int32_t backend_of(std::uint32_t) override {
    ++lookups;
    return lookups > gone_after ? 0 : alive_pid;
  }
  void signal(std::int32_t pid, int number) override { signals.push_back({pid, number}); }
  bool sleep_ms(std::uint32_t ms) override {
    slept_ms += ms;
    ++sleeps;
    return static_cast<std::uint32_t>(sleeps) <= quit_after_sleeps;
  }
  std::uint32_t console_uid() override {
    ++console_reads;
    return console_reads > console_changes_after ? 2000 : 1000;
  }

  scripted_process_t& process_;
  bool event_opens = true;
  // The take that finds the signal; 0: never.
  std::uint32_t signalled_at = 1;
  std::uint32_t takes = 0;
  std::vector<std::string> steps;
  std::vector<std::pair<std::uint32_t, base::string_t>> announced;
  std::uint32_t announce_refusals = 0;
  std::vector<std::pair<std::uint32_t, bool>> starts;
  std::vector<std::int32_t> connects;
  std::vector<std::pair<std::int32_t, int>> signals;
  std::int32_t start_pid = 321;
  // Taken first, one per start.
  std::vector<std::int32_t> start_pids;
  std::int32_t alive_pid = 42;
  std::uint32_t gone_after = UINT32_MAX;
  std::uint32_t console_changes_after = UINT32_MAX;
  std::uint32_t lookups = 0;
  std::uint32_t console_reads = 0;
  std::uint64_t slept_ms = 0;
  // A quit reaches the fiber after this many sleeps.
  std::uint32_t quit_after_sleeps = UINT32_MAX;
  int sleeps = 0;
  int disconnects = 0;
};

// The start handshake as a session process answers it.
inline void answer_handshake(scripted_process_t& process) {
  process.on_send = [&process](const sent_packet_t& sent) {
    if (sent.id() == 0x02) {
      deliver(process.source(),
              new session_permissions_packet_t(session_permissions_packet_t::kind_changed));
    } else if (sent.id() == 0x2c) {
      deliver(process.source(),
              new session_packet_0c_t(user_identity_t(), capabilities_t{0x77, 0, 0, 0, 0},
                                      tqnet::connection_flags_t(), tqnet::feature_word_t(),
                                      string_map_t()));
    } else if (sent.id() == 0x0d) {
      deliver(process.source(), new incoming_recording_packet_t(true, "/rec"));
    }
  };
}

}  // namespace app::test
