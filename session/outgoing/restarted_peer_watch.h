#pragma once
// The watch of a peer that restarts (the peer's event 10), through the
// application's service client: the restarted machine is the one back
// after it was seen gone, or the one seen on a relay endpoint of its own.
// Its return is told to the session's online listener.

#include <cstdint>
#include <mutex>

#include "app/client/service_listeners.h"
#include "base/logging/logger.h"
#include "net/address/net_address.h"
#include "session/outgoing/session_interfaces.h"

namespace app {

class service_client_t;

class restarted_peer_watch_t final : public i_peer_listener_t {
 public:
  // Neither is owned; without a client nothing is watched (the watch is
  // still marked, for the end's dialog).
  restarted_peer_watch_t(service_client_t* client, i_peer_online_listener_t* listener);
  ~restarted_peer_watch_t() override;
  restarted_peer_watch_t(const restarted_peer_watch_t&) = delete;
  restarted_peer_watch_t& operator=(const restarted_peer_watch_t&) = delete;

  // Watches `client_id` (0: only marks the watch); a second watch keeps
  // the first.
  void watch(std::uint32_t client_id);
  // Ends the watch; waits for an answer being handed over.
  void stop();
  // Between watch() and stop().
  bool marked() const;
  // The service client watches a peer.
  bool waits() const;

  // i_peer_listener_t: the service client's answers.
  void on_peer(const result_t& result, const tqnet::peer_info_t& peer,
               const tqnet::net_address_t& address) override;
  void on_alias(const result_t&, const base::string_t&) override {}

 private:
  base::logger_t logger_;
  service_client_t* client_;
  i_peer_online_listener_t* listener_;
  mutable std::mutex lock_;
  bool marked_ = false;
  // The client id watched (0: none), whether it was seen gone since, and
  // the relay endpoint it was first seen on.
  std::uint32_t client_id_ = 0;
  bool went_offline_ = false;
  bool endpoint_seen_ = false;
  tqnet::net_address_t endpoint_;
};

}  // namespace app
