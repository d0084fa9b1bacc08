#pragma once
// Where the service's telemetry posts its requests: the main relay
// connection, which numbers them and hands the paired 0x41 replies back to
// the fiber that posted them.

#include <cstdint>
#include <set>

#include "base/memory/acquirable.h"
#include "fiber/msg.h"
#include "protocol/peer/telemetry_packets.h"
#include "relay/link/main_relay_conn.h"

namespace app {

class i_telemetry_link_t {
 public:
  virtual ~i_telemetry_link_t() = default;
  virtual void post(const base::auto_acquire_t<telemetry_packet_t>& request) = 0;
};

class relay_telemetry_link_t : public i_telemetry_link_t {
 public:
  // Registers the reader of 0x41 on the connection's links.
  explicit relay_telemetry_link_t(const tqnet::main_relay_conn_ref_t& connection);
  void post(const base::auto_acquire_t<telemetry_packet_t>& request) override;

  // True when `msg` answers one of this link's requests: the reply then,
  // or empty for a request that failed (a lost link, a time-out).
  bool take(const fiber::msg_ref_t& msg, base::auto_acquire_t<telemetry_reply_packet_t>& reply);

 private:
  tqnet::main_relay_conn_ref_t connection_;
  std::set<std::uint32_t> pending_;
};

}  // namespace app
