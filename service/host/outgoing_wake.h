#pragma once
// Two rules of the outgoing run that stand on their own: the default port of
// a network target, and waking an offline peer and retrying. The run's wait
// loop feeds the wake-up its events; the wake-up acts through its
// environment (relay wake requests, one timer, the peer's online state).

#include <cstdint>

#include "base/error/result.h"
#include "net/address/net_address.h"

namespace app {

inline constexpr std::uint16_t outgoing_default_port = 7070;
// The peer asked the controlling side to wait this long before the session.
inline constexpr std::uint32_t outgoing_peer_wait_ms = 7500;

// An IP or host-name target without a port gets 7070; aliases and client ids
// are left as they are.
tqnet::net_address_t outgoing_target(const tqnet::net_address_t& target);

class i_wake_env_t {
 public:
  virtual ~i_wake_env_t() = default;
  // 0x2d to the frontend.
  virtual void report_offline(const result_t& result, std::uint32_t client_id) = 0;
  // One relay wake request.
  virtual result_t wake_peer(std::uint32_t client_id) = 0;
  virtual void start_timer(std::uint32_t ms) = 0;
  // A failed request counts as offline.
  virtual bool peer_online(std::uint32_t client_id) = 0;
  // 0 connected, 1 failed, 2 still offline.
  virtual std::uint32_t connect() = 0;
};

class wake_retry_t {
 public:
  static constexpr std::uint32_t first_check_ms = 10000;
  static constexpr std::uint32_t next_check_ms = 5000;
  static constexpr std::uint32_t max_wakes = 11;
  static constexpr std::uint32_t result_client_offline = 12;
  static constexpr std::uint32_t result_client_offline_waking = 21;

  enum class outcome_t { waiting, connected, failed };

  wake_retry_t(i_wake_env_t& env, std::uint32_t client_id);

  // The frontend asked to wake the peer (process-link 0x53).
  outcome_t on_wake_request();
  outcome_t on_timer();

  std::uint32_t wakes_sent() const { return wakes_; }

 private:
  bool wake();

  i_wake_env_t& env_;
  std::uint32_t client_id_;
  std::uint32_t wakes_ = 0;
};

}  // namespace app
