#pragma once
// A switch of sides in a running session: the controlling machine asks, the
// controlled one answers, and each host swaps the process at the other end
// of its process link. The session loop hands over the frontend's session
// action kind 0 and the peer's 0x18 kind 1; each answers whether the loop
// goes on. Waits and the process replacement are the environment's.

#include <cstdint>

#include "base/memory/acquirable.h"
#include "base/strings/string.h"
#include "base/wire/packet.h"
#include "config/store/config_provider.h"
#include "net/packets/peer_info.h"
#include "protocol/records/user_identity.h"

namespace app {

class i_switch_env_t {
 public:
  // How a wait ended: what it waited for, its timer, the common step ended
  // the session, or nothing more to receive.
  enum class wait_t { arrived, timed_out, ended, empty };

  virtual ~i_switch_env_t() = default;
  virtual void send_peer(const base::auto_acquire_t<tqnet::packet_t>& packet) = 0;  // queue 3
  virtual void send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) = 0;
  virtual void close_recording() = 0;
  // 0x1d kind 5 to the control process of the session user.
  virtual void notify_control_process() = 0;
  // The relay's record of the peer connection (never the peer's hello).
  virtual const tqnet::peer_info_t& vouched_peer() = 0;
  virtual config::config_provider_t* settings() = 0;
  // Also resets the block-limit report counter.
  virtual void close_process_link() = 0;
  // Peer-link 0x28 and 0x29 decoded or not.
  virtual void set_file_transfer_types(bool decoded) = 0;
  // The loop's direction: incoming, statistics on or off with their timer.
  virtual void set_incoming(bool incoming) = 0;
  virtual void repost_pending() = 0;

  // The side that becomes controlled.
  virtual wait_t wait_peer_hello(std::uint32_t ms, user_identity_t& identity) = 0;
  virtual void start_session_process(const user_identity_t& peer) = 0;
  virtual bool wait_session_ready() = 0;

  // The side that becomes controlling.
  virtual void attach_frontend() = 0;
  virtual wait_t wait_frontend_identity(user_identity_t& identity) = 0;
  virtual void send_hello(const user_identity_t& local) = 0;
  virtual bool wait_frontend_ready(base::string_t& recording_folder) = 0;
  virtual void start_recording(const base::string_t& recording_folder) = 0;
  virtual void send_state(std::uint8_t value) = 0;
};

class switch_sides_t {
 public:
  static constexpr std::uint32_t hello_wait_ms = 5000;

  switch_sides_t(i_switch_env_t& env, std::uint32_t session_type);

  // The frontend asked (this machine controls and becomes controlled).
  bool start();
  // The peer asked; `incoming`: this machine is the controlled side.
  bool on_peer_request(bool incoming);

  bool switched_in() const { return switched_in_; }
  bool sides_switched() const { return sides_switched_; }

 private:
  i_switch_env_t& env_;
  std::uint32_t session_type_;
  bool switched_in_ = false;
  bool sides_switched_ = false;
};

// Whether the relay-vouched peer may take the controlled side here: the
// access-control list over its client id and its alias when that is an
// e-mail address. With the list on, an unvouched peer (id 0) never may.
bool switch_sides_acl_allows(config::config_provider_t* settings, const tqnet::peer_info_t& peer);

}  // namespace app
