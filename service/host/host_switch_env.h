#pragma once
// The switch of sides over a real session host: its links, its settings,
// the relay's record of the peer, and the session process steps. The side
// that becomes controlled starts a session process for the session user
// with the switch logon; the side that becomes controlling hands the
// session to a frontend of the session user (launched through the host's
// process environment unless the caller gives an attacher); without one
// the switch ends the session instead of leaving it half swapped.

#include <functional>

#include "service/host/session_host.h"
#include "service/host/switch_sides.h"

namespace app {

class host_switch_env_t : public i_switch_env_t {
 public:
  // Brings up the session user's frontend on the host's process link; false
  // when it cannot.
  using frontend_attacher_t = std::function<bool(session_host_t& host)>;

  // The host must be bound to its links; `loop` is the running loop's. No
  // attacher: attach_launched_process over the host's process environment.
  host_switch_env_t(session_host_t& host, session_loop_env_t& loop,
                    frontend_attacher_t attacher = {});

  void send_peer(const base::auto_acquire_t<tqnet::packet_t>& packet) override;
  void send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) override;
  // The session's file ends with the side it recorded from.
  void close_recording() override;
  void notify_control_process() override;
  const tqnet::peer_info_t& vouched_peer() override { return host_.peer()->peer_info(); }
  config::config_provider_t* settings() override;
  void close_process_link() override;
  void set_file_transfer_types(bool decoded) override { host_.set_file_transfer_decoding(decoded); }
  void set_incoming(bool incoming) override { loop_.incoming = incoming; }
  void repost_pending() override;

  wait_t wait_peer_hello(std::uint32_t ms, user_identity_t& identity) override;
  void start_session_process(const user_identity_t& peer) override;
  bool wait_session_ready() override;

  void attach_frontend() override;
  wait_t wait_frontend_identity(user_identity_t& identity) override;
  void send_hello(const user_identity_t& local) override;
  bool wait_frontend_ready(base::string_t& recording_folder) override;
  void start_recording(const base::string_t&) override {}
  void send_state(std::uint8_t value) override { host_.send_state(value); }

  bool process_started() const { return process_started_; }

 private:
  session_host_t& host_;
  session_loop_env_t& loop_;
  frontend_attacher_t attacher_;
  bool process_started_ = false;
  bool frontend_attached_ = false;
};

}  // namespace app
