#pragma once
// The platform-neutral base of the backend's application object: the role
// base (main queue, configuration), the client of the service, and the
// incoming sessions of the process with the lock that guards them. Above
// all it is the session owner: the operations an incoming session calls on
// the object that owns it, to reach shared components, to ask for
// decisions and to report what happens. The platform's backend implements
// the pure ones; the rest answer as a platform without further limits does.
//
// The session list holds pointers only: the subclass deletes a session when
// it reports its end. Every access takes the sessions lock, which is
// recursive, so a session called while the list is locked may call back.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/client/service_client.h"
#include "app/objects/app_base.h"
#include "app/telemetry/usage_reporter.h"
#include "base/strings/geometry.h"
#include "protocol/records/user_identity.h"

namespace base {
class event_dispatcher_t;
class wake_pipe_t;
}  // namespace base

namespace platform {
class main_queue_t;
}  // namespace platform

namespace app {

// Built by the incoming-session, input and user-interface subsystems.
class incoming_session_t;
class session_acceptor_t;
class input_injector_t;
class message_system_t;
class invitation_store_t;
class whiteboard_overlay_t;
class i_session_info_t;
struct feature_request_t;

// The process's event dispatcher and wake pipe that components are built on.
struct exec_context_t {
  base::event_dispatcher_t* dispatcher = nullptr;
  base::wake_pipe_t* wake_pipe = nullptr;
};

// A screen-recording session's frame around its monitor.
struct recording_frame_t {
  std::uint8_t monitor = 0;
  base::rect_t monitor_rect;
  std::uint32_t colour = 0;
  std::uint32_t width = 0;
};

class controlled_side_app_t : public app_base_t, public service_client_t {
 public:
  // Answers of on_session_ready.
  static constexpr std::int32_t serve_now = 0;
  static constexpr std::int32_t serve_later = 1;

  // The per-user settings file only; the subclass adds the system layer.
  // `permission_profiles` translates the built-in legacy permission keys.
  controlled_side_app_t();
  explicit controlled_side_app_t(platform::main_queue_t& queue,
                                 permission_profiles_factory_t permission_profiles = nullptr);
  // Frees the list only: sessions are ended and deleted by the subclass.
  ~controlled_side_app_t() override;
  controlled_side_app_t(const controlled_side_app_t&) = delete;
  controlled_side_app_t& operator=(const controlled_side_app_t&) = delete;

  using config_host_t::provider;
  // Silent until the platform's start inits it.
  usage_reporter_t& usage_reporter() { return usage_reporter_; }

  // The session-owner interface.
  virtual void end_all_sessions() {}
  virtual app_base_t& role_app() = 0;
  virtual exec_context_t& exec_context() = 0;
  virtual input_injector_t* input_injector() = 0;
  virtual user_identity_t own_identity() = 0;
  // May be empty: the session is refused.
  virtual std::shared_ptr<session_acceptor_t> accept_session(incoming_session_t* session) = 0;
  // The last step of the session's teardown: the owner removes and deletes it.
  virtual void on_session_ended(incoming_session_t* session) = 0;
  // serve_now, serve_later (the session waits), anything else neither.
  virtual std::int32_t on_session_ready(incoming_session_t* session) = 0;
  virtual void on_session_stopping(incoming_session_t* session) = 0;
  virtual void on_vpn_request(incoming_session_t* session) = 0;
  virtual void on_vpn_stopped() = 0;
  virtual whiteboard_overlay_t* whiteboard() = 0;
  // Whether this process draws its sessions' whiteboards.
  virtual bool supports_whiteboard() { return whiteboard() != nullptr; }
  virtual bool supports_vpn() = 0;
  virtual bool supports_clipboard() { return true; }
  virtual bool supports_file_manager() { return true; }
  virtual bool supports_input() { return true; }
  virtual bool supports_lock_desk() { return true; }
  virtual message_system_t* message_system() = 0;
  virtual invitation_store_t* invitation_store() { return nullptr; }
  virtual void on_session_started(i_session_info_t* /*session*/) {}
  virtual void on_session_detached(i_session_info_t* /*session*/) {}
  virtual void on_session_monitor_changed(std::uint32_t session_index, std::uint8_t monitor) = 0;
  virtual void show_recording_frame(std::uint32_t /*session_index*/,
                                    const recording_frame_t& /*frame*/) {}
  virtual void on_user_close() {}
  virtual void on_feature_request(const feature_request_t& /*request*/) {}
  virtual void on_recording_session() {}

  // The sessions, in the order they were accepted.
  void add_session(incoming_session_t* session);
  // Whether it was listed; `remaining` gets the count left.
  bool remove_session(incoming_session_t* session, std::size_t* remaining = nullptr);
  std::size_t session_count();
  std::vector<incoming_session_t*> sessions();
  // Calls `visit` for each session with the lock held.
  template <class F>
  void for_each_session(F visit) {
    std::lock_guard<std::recursive_mutex> guard(sessions_lock_);
    const std::vector<incoming_session_t*> snapshot = sessions_;
    for (incoming_session_t* session : snapshot) visit(session);
  }
  // Also guards the lists a subclass keeps beside the sessions.
  std::recursive_mutex& sessions_lock() { return sessions_lock_; }

 private:
  usage_reporter_t usage_reporter_;
  std::vector<incoming_session_t*> sessions_;
  std::recursive_mutex sessions_lock_;
};

}  // namespace app
