#pragma once
// What the tunnel controller and its fibers need around them: the session's
// peer link, the session host's script runner, and the fibers that carry
// the connections. The service gives the real ones, tests fakes.

#include <cstdint>

#include "base/strings/string.h"
#include "fiber/msg.h"
#include "net/packet_msg.h"
#include "protocol/records/tcp_tunnel_map.h"

namespace app {

class i_tunnel_link_t {
 public:
  virtual ~i_tunnel_link_t() = default;
  // The source of the peer's packet messages.
  virtual const void* source() const = 0;
  // The send buffer named by its block-limit messages.
  virtual const void* buffer() const = 0;
  virtual void push(const tqnet::packet_ref_t& packet, std::uint32_t queue) = 0;
};

class i_tunnel_script_host_t {
 public:
  virtual ~i_tunnel_script_host_t() = default;
  virtual void run_script(const base::string_t& script, bool run_in_service, bool in_terminal) = 0;
  virtual void stop_script() = 0;
};

// The ids this side gives the connections it accepts: tag << 32 | counter.
struct tunnel_ids_t {
  std::uint32_t tag = 0;
  std::uint32_t counter = 0;
};

// What the controller keeps and its fibers read: the ids, and whether
// tunnel data fits the send buffer (the last block limit let queue 2 go).
struct tunnel_shared_t {
  tunnel_ids_t ids;
  bool room = true;
};

// The server fiber (listens on the forward ports) and the client fiber
// (connects to allowed backward destinations).
class i_tunnel_fibers_t {
 public:
  virtual ~i_tunnel_fibers_t() = default;
  virtual void start_server(const tcp_tunnel_map_t& map) = 0;
  virtual void start_client(const tcp_tunnel_map_t& map) = 0;
  // To each fiber that runs; the server only when `client_only` is clear.
  virtual void post(const fiber::msg_ref_t& msg, bool client_only) = 0;
  // Asks both to quit and waits until they have ended.
  virtual void stop() = 0;
};

}  // namespace app
