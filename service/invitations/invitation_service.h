#pragma once
// The "invitation_service" actor: carries the user's session invitations
// to other machines as relay messages (0x00 inside client requests), turns
// the peers' messages into 0x5e/0x5f for the client processes, looks
// invitees up at the relay, and runs the frontend's tick timer and the
// per-user block and cool-down timers that space invitations out.
//
// Everything but the factory runs on the scheduler thread; client packets
// and relay messages are handled on the actor's fiber, which waits there
// for the relay's answers.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/objects/network_service.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "fiber/retry_timer.h"
#include "fiber/timer.h"
#include "net/packets/peer_info.h"
#include "protocol/service/forwarded_packets.h"
#include "protocol/service/role_packets.h"
#include "service/core/invitation_host.h"

namespace app {

// Where the service reaches other machines: the core's request router and
// relay connection, or a test's stand-in.
class i_invitation_relay_t {
 public:
  virtual ~i_invitation_relay_t() = default;
  virtual bool connected() = 0;
  // Waits for the relay's answer.
  virtual result_t send(std::uint32_t client_id, const invitation_state_packet_t& message) = 0;
  virtual result_t look_up(const tqnet::net_address_t& address, tqnet::peer_info_t& peer,
                           const base::auto_blob_t& attachment) = 0;
  // Relay messages reach `fiber` as req_received_msg_t from now on; an
  // empty fiber ends that.
  virtual void route_to(const fiber::fiber_ref_t& fiber) = 0;
};

// The timers' lengths; tests shorten them.
struct invitation_timing_t {
  std::uint32_t tick_ms = 500;
  std::uint32_t cooldown_ms = 300000;
  // Every block lasts this many times shorter than its policy says.
  std::uint32_t block_divisor = 1;
};

// Tests: the sending and receiving switches read as on whatever the
// settings say (the program's own overrides keep them off).
struct invitation_switches_t {
  bool send_on = false;
  bool receive_on = false;
};

class invitation_service_t final : public network_service_t, public i_invitation_host_t {
 public:
  using kind_t = invitation_kind_t;
  using enum invitation_kind_t;

  static constexpr const char* key_send = "tq.features.session_invitation.send";
  static constexpr const char* key_receive = "tq.features.session_invitation.receive";
  static constexpr const char* key_connect = "tq.features.connect";
  static constexpr const char* key_accept = "tq.features.accept";

  using trace_t = std::function<void(const base::string_t& peer, std::int32_t number,
                                     std::uint32_t kind, bool incoming)>;
  using console_uid_t = std::function<std::uint32_t()>;

  // `trace` and `console_uid` empty: the connection trace and the
  // machine's console user.
  invitation_service_t(std::unique_ptr<i_invitation_relay_t> relay,
                       config::config_provider_t* provider, trace_t trace = {},
                       console_uid_t console_uid = {}, invitation_timing_t timing = {},
                       invitation_switches_t forced = {});
  ~invitation_service_t() override;

  // i_invitation_host_t
  void on_client_packet(const base::auto_acquire_t<invitation_packet_t>& packet,
                        const fiber::fiber_ref_t& requester) override;
  bool tokens_usable() override;
  void start(const fiber::fiber_ref_t& listener) override;
  void stop() override;

  // Tests, on the actor: the console user's block timer, if made.
  const fiber::retry_timer_t* block_timer(std::uint32_t uid) const;

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  struct user_timers_t {
    std::unique_ptr<fiber::retry_timer_t> block;
    std::unique_ptr<fiber::timer_t> cooldown;
    bool blocking = false;
    bool cooling = false;
  };

  bool setting(const char* key);
  void on_packet(const invitation_packet_t& packet, const fiber::fiber_ref_t& requester);
  void on_send(const invitation_t& invitation, const fiber::fiber_ref_t& requester);
  void on_reject(const invitation_t& invitation);
  void on_cancel(const invitation_t& invitation);
  void on_prepare(invitation_t invitation, const base::auto_blob_t& attachment);
  void on_relay_message(std::uint32_t sender, const invitation_state_packet_t& message);
  bool on_timer(const fiber::msg_ref_t& msg);
  user_timers_t& make_user_timers(std::uint32_t uid);
  user_timers_t& user_timers(std::uint32_t uid);
  void start_block();
  // Everything goes to the console user's processes only: an invitation
  // names one user's session, never another user's.
  void to_clients(std::uint8_t kind, const invitation_t& invitation);
  void result_to(std::uint8_t selector, std::uint8_t code, const invitation_t& invitation,
                 const fiber::fiber_ref_t& target = {});
  void forward(const base::auto_acquire_t<tqnet::packet_t>& packet,
               const fiber::fiber_ref_t& target);
  void trace(const invitation_t& invitation, std::uint32_t kind, bool incoming);

  std::unique_ptr<i_invitation_relay_t> relay_;
  config::config_provider_t* provider_;
  trace_t trace_;
  console_uid_t console_uid_;
  invitation_timing_t timing_;
  invitation_switches_t forced_;
  base::logger_t logger_;
  std::unique_ptr<fiber::timer_t> tick_timer_;
  bool ticking_ = false;
  std::map<std::uint32_t, user_timers_t> users_;
};

// The factory the service's route hands the core: the service on the
// core's router and relay connection, writing the connection trace. Where
// the test root is honoured, KORVANE_INVITATION_SWITCHES ("send",
// "receive" or both, comma-separated) switches those on.
std::unique_ptr<i_invitation_host_t> make_invitation_service(
    const tqnet::main_relay_conn_ref_t& relay, client_request_router_t* router,
    config::config_provider_t* provider, bool system_wide);

}  // namespace app
