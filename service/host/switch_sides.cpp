/*
 * Runs both halves of a switch of sides as straight sequences of steps and waits on the
 * environment. On the controlling machine start() asks the peer, waits for its hello, checks the
 * access list and replaces the frontend with a session process. On the controlled machine
 * on_peer_request() drops the session process, attaches a frontend and sends the hello that the
 * other half is waiting for. A false result ends the session loop.
 */
#include "service/host/switch_sides.h"

#include "base/logging/logger.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/records/session_credential.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/core/admission.h"

namespace app {

namespace {

constexpr std::uint8_t logon_kind_switch = 3;
constexpr std::uint32_t desk_rt_switched_sides = 9;
constexpr std::uint32_t desk_rt_protocol_error = 25;

base::logger_t& switch_logger() {
  static base::logger_t logger("switch_sides");
  return logger;
}

template <class packet_t, class... args_t>
base::auto_acquire_t<tqnet::packet_t> make_packet(args_t&&... args) {
  return base::auto_acquire_t<tqnet::packet_t>(new packet_t(std::forward<args_t>(args)...));
}

}  // namespace

bool switch_sides_acl_allows(config::config_provider_t* settings, const tqnet::peer_info_t& peer) {
  const bool email = peer.alias.find("@") != base::string_t::npos;
  return check_acl(settings, peer.client_id, email ? peer.alias : base::string_t());
}

switch_sides_t::switch_sides_t(i_switch_env_t& env, std::uint32_t session_type)
    : env_(env), session_type_(session_type) {}

bool switch_sides_t::start() {
  switch_logger().info("Switching sides at the frontend's request");
  env_.close_recording();
  env_.notify_control_process();
  env_.send_peer(make_packet<session_packet_18_t>(1));

  user_identity_t peer_identity;
  switch (env_.wait_peer_hello(hello_wait_ms, peer_identity)) {
    case i_switch_env_t::wait_t::arrived:
      break;
    case i_switch_env_t::wait_t::timed_out:
      switch_logger().warning("The peer did not answer the switch of sides; given up");
      // The process link is still the old one at this point, so the same frontend gets this and
      // the session goes on with its sides unchanged.
      env_.send_process(make_packet<session_action_packet_t>(1));
      return true;
    case i_switch_env_t::wait_t::ended:
      return false;
    case i_switch_env_t::wait_t::empty:
      // Without the peer's hello there is nobody to hand the controls to.
      switch_logger().error("The session ended while waiting for the peer's switch");
      return false;
  }

  // The relay's record decides, not the identity the peer wrote in its hello.
  if (!switch_sides_acl_allows(env_.settings(), env_.vouched_peer())) {
    switch_logger().error("Switch of sides refused: %u is not in the access-control list",
                          env_.vouched_peer().client_id);
    return false;
  }
  switch_logger().info("Switching sides: this machine becomes the controlled side");
  // Has to be sent before the link closes, since this link carries it; the frontend reads the
  // result and then sees the close.
  env_.send_process(
      make_packet<session_result_packet_t>(result_t::from_desk_rt_code(desk_rt_switched_sides)));
  env_.close_process_link();
  env_.start_session_process(peer_identity);
  env_.set_file_transfer_types(true);
  // The process link now leads to the new session process, so this goes there and not to the old
  // frontend.
  env_.send_process(make_packet<session_credential_packet_t>(
      logon_kind_switch, session_type_, session_credential_t::accepted_by_user(base::string_t()),
      true));
  if (!env_.wait_session_ready()) return false;
  // The direction changes only once the new process is ready; a failed wait leaves both it and
  // switched_in_ as they were.
  env_.set_incoming(true);
  switched_in_ = true;
  env_.repost_pending();
  switch_logger().info("Sides switched: controlled");
  return true;
}

bool switch_sides_t::on_peer_request(bool incoming) {
  // A controlling machine has no side to hand over: it answers with error 25, changes nothing and
  // keeps the session running.
  if (!incoming) {
    switch_logger().error("The peer asked to switch sides, but this machine controls");
    env_.send_peer(
        make_packet<session_packet_02_b_t>(result_t::from_desk_rt_code(desk_rt_protocol_error)));
    return true;
  }
  switch_logger().info("Switching sides at the peer's request");
  env_.close_recording();
  env_.notify_control_process();
  env_.send_process(make_packet<session_action_packet_t>(0));
  env_.close_process_link();
  env_.attach_frontend();
  env_.set_file_transfer_types(false);
  env_.set_incoming(false);
  env_.repost_pending();

  user_identity_t local;
  switch (env_.wait_frontend_identity(local)) {
    case i_switch_env_t::wait_t::ended:
      return false;
    case i_switch_env_t::wait_t::arrived:
      break;
    // A timeout or an empty wait is not fatal here: the hello goes out with a default identity.
    default:
      local = user_identity_t();
      break;
  }
  env_.repost_pending();
  // The peer's start() waits 5000 ms for this hello, so a longer delay before it makes that side
  // give up the switch.
  env_.send_hello(local);
  base::string_t folder;
  // The wait also fills in the folder, which is why recording can start only after it.
  if (!env_.wait_frontend_ready(folder)) return false;
  env_.repost_pending();
  sides_switched_ = true;
  env_.start_recording(folder);
  env_.send_state(0);
  switch_logger().info("Sides switched: controlling");
  return true;
}

}  // namespace app
