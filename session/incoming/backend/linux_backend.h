#pragma once
// The backend process of a Linux desktop ("--backend"): the owner of the
// incoming sessions of the console user. It registers as the user's
// backend (IPC role 2) with the running service, links to it, and listens
// on a second endpoint on which the service opens one link per session.
// A link is served only when the kernel says it comes from that service
// and the service announced the session on its own link beforehand; a
// session that is not accepted within a few seconds is dropped. The
// components the sessions share (the display's capture, input injection,
// the clipboard, audio) are built once here, each only where the desktop
// offers it. The process ends when its last session has ended, when the
// service's link closes, or on SIGTERM.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/controlled/controlled_side_app.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_packet_link.h"
#include "app/messages/message_system.h"
#include "app/platform/command_runner.h"
#include "app/system/state_holder.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/logging/logger.h"
#include "base/sync/wake_pipe.h"
#include "channels/input/local_input_blocks.h"
#include "platform/audio/audio.h"
#include "platform/display/screen_state.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "session/incoming/backend/backend_input_monitor.h"
#include "session/incoming/backend/permission_switch.h"
#include "session/incoming/backend/session_input_block.h"
#include "session/incoming/backend/session_tickets.h"
#include "session/incoming/desktop_component.h"
#include "session/incoming/incoming_permissions.h"
#include "session/incoming/platform_answers.h"

namespace platform {
class i_clipboard_t;
class i_input_injector_t;
}  // namespace platform

namespace imaging {
class capture_display_t;
}  // namespace imaging

namespace app {

class audio_capture_t;
class incoming_session_t;
class i_input_guard_t;
class i_whiteboard_overlay_t;
class i_user_pointer_overlay_t;
class session_acceptor_t;
struct acceptor_env_t;
class chat_input_file_t;
class clipboard_monitor_t;
class console_user_watch_t;
class file_manager_host_t;
class i_ui_texts_t;
class i_invitation_profiles_t;
class invitation_store_t;
class input_injector_t;
class own_identity_t;
struct clipboard_parts_t;
class i_clipboard_files_t;

struct backend_options_t {
  // The service's IPC key prefix; empty: service_ipc_prefix().
  base::string_t prefix;
  // How long a session may take to be accepted.
  std::uint32_t accept_wait_ms = 5000;
  // Milliseconds of a monotonic clock (a test seam; empty: uptime).
  std::function<std::uint64_t()> now_ms;
  // Locks the desktop at the end of a session; empty: logind's session lock.
  std::function<void()> lock_screen;
  // Builds the components on the desktop's display and sound server.
  bool desktop_components = true;
  // This process in the namespace; empty: its pid (a test sharing one
  // process with its service gives a second word).
  base::upid_t self;
  // Translates the built-in legacy permission keys of the backend's
  // settings into its profiles; empty: the profiles have none of them.
  permission_profiles_factory_t permission_profiles;
  // The permission profiles over the backend's settings; empty: a session
  // finds no profile and runs with every permission forbidden.
  std::function<std::unique_ptr<i_profile_source_t>(config::config_provider_t*)> make_profiles;
  // The profiles kept per invitation token, which the invitation store
  // clears of tokens it no longer holds; empty: none are cleared.
  std::function<std::unique_ptr<i_invitation_profiles_t>(config::config_provider_t*)>
      make_invitation_profiles;
  // Who sits at the console (a test seam; empty: logind's seat, then the X
  // display's owner) and how often it is looked at; 0: not watched.
  std::function<std::uint32_t()> console_user;
  std::uint32_t console_poll_ms = 2000;
  // A file of chat lines the console user "types" into the first session's
  // chat (no window takes them on this desktop), but for the permission
  // switches among them (permission_switch.h); empty: none.
  std::string chat_input;
  // A backend with a display: the session's acceptor with the accept window
  // as its listener, from `env` (the backend's settings and texts); empty:
  // acceptors without a window.
  std::function<std::shared_ptr<session_acceptor_t>(incoming_session_t&, const acceptor_env_t& env)>
      accept_window;
  // Runs the main thread for at most that many microseconds (the window's
  // loop); empty: the main queue alone.
  std::function<void(std::uint64_t)> run_main_for;
  // Keeps injected input off the accept window; may be null.
  i_input_guard_t* input_guard = nullptr;
  // A backend with a display: the whiteboard of one session (its drawing
  // peer numbered by the backend), the remote user's pointer, and the
  // screen frames told which monitor each session watches (a recording
  // session's own frame round the monitor it records) and when it ends.
  // Empty: none.
  std::function<std::unique_ptr<i_whiteboard_overlay_t>(std::uint32_t user,
                                                        config::config_provider_t* settings)>
      whiteboard;
  std::function<std::unique_ptr<i_user_pointer_overlay_t>(const base::string_t& name,
                                                          std::uint32_t serial)>
      pointer_overlay;
  std::function<void(std::uint32_t serial, std::uint32_t monitor)> monitor_watched;
  std::function<void(std::uint32_t serial, const recording_frame_t& frame)> recording_frame;
  std::function<void(std::uint32_t serial)> session_gone;
  // Main thread, once the backend stopped and while its settings still
  // live: whatever reads them lets go. Empty: nothing.
  std::function<void()> stopped;
  // Whether the console's keyboards and pointers can be held (a test seam;
  // empty: the X display's answer).
  std::function<bool()> input_block_available;
  // The user this backend runs as (a test seam; empty: the process's).
  std::function<std::uint32_t()> own_uid;
  // Main thread: whether a stop asked for now belongs to the desktop's
  // logout, and the question put to the local user then (`global`: under
  // the system-wide service); `answered` gets whether the backend ends.
  // Empty: every stop is a plain one.
  std::function<bool()> in_logout;
  std::function<void(bool global, std::function<void(bool quit)> answered)> ask_logout;
};

class linux_backend_t final : public controlled_side_app_t {
 public:
  explicit linux_backend_t(backend_options_t options);
  linux_backend_t(platform::main_queue_t& queue, backend_options_t options);
  ~linux_backend_t() override;

  // Registers, links and listens; false when there is no service, the
  // namespace refused the backend or the endpoint cannot listen.
  bool start();
  // Ends every session and the process's links, once.
  void request_stop();
  bool wait_stopped(std::uint32_t ms);
  bool stopped();

  // The accept handler of the session endpoint.
  void accept_link();
  // Ends the sessions that were not accepted in time.
  void drop_unaccepted_sessions();
  // The chat input's new lines, each to the first accepted session's chat.
  void poll_chat_input();
  // Control thread: `text` as the local user's chat line; false without a
  // session to take it.
  bool send_local_chat(const base::string_t& text);
  // Control thread: the local user's switch of one permission, on every
  // accepted session.
  void switch_permission(const permission_switch_t& change);
  void end_sessions(const result_t& result);
  // The console user logs out: under the system-wide service the peers hear
  // the console went ({desk_rt,10}), under a user's own service the
  // sessions close plainly.
  void end_sessions_for_logout();
  bool is_global_service() { return ns_.is_global(); }
  // The service reports that the local user broke a privacy block.
  void on_privacy_interrupted();
  // Somebody else sits at the console now: under the system-wide service
  // every session ends ({desk_rt,10}); under a user's own service each one
  // tells its peer.
  void on_console_user_switched();

  const base::upid_t& service_process() const { return service_; }
  session_tickets_t& tickets() { return tickets_; }
  std::size_t accepted_count();
  // Whether the accepted session the service numbers `session_id` grants
  // the file manager now.
  bool file_manager_permitted(std::int32_t session_id);
  // The operating-system code of the session's peer, 0 when unknown.
  std::uint16_t peer_os_of(std::int32_t session_id);

  // The session-owner interface.
  void end_all_sessions() override;
  app_base_t& role_app() override { return *this; }
  exec_context_t& exec_context() override { return exec_; }
  input_injector_t* input_injector() override { return injector_.get(); }
  user_identity_t own_identity() override;
  std::shared_ptr<session_acceptor_t> accept_session(incoming_session_t* session) override;
  void on_session_ended(incoming_session_t* session) override;
  std::int32_t on_session_ready(incoming_session_t* session) override;
  void on_session_stopping(incoming_session_t* session) override;
  void on_vpn_request(incoming_session_t* session) override;
  void on_vpn_stopped() override {}
  whiteboard_overlay_t* whiteboard() override { return nullptr; }
  bool supports_whiteboard() override { return static_cast<bool>(options_.whiteboard); }
  bool supports_vpn() override { return true; }
  message_system_t* message_system() override { return messages_.get(); }
  void on_session_monitor_changed(std::uint32_t, std::uint8_t) override {}

  // service_client_t
  ipc_namespace_t* ipc_namespace() override { return &ns_; }
  ipc_endpoint_t* ipc_endpoint() override { return &service_endpoint_; }
  void on_network_result(const result_t&) override {}
  void on_config_reloaded(std::uint32_t location) override;

 private:
  struct entry_t {
    incoming_session_t* session = nullptr;
    // The session's whiteboard, cleared and dropped after the session.
    std::shared_ptr<i_whiteboard_overlay_t> whiteboard;
    std::uint64_t linked_ms = 0;
    bool accepted = false;
    // Not accepted in time: ended, and not dropped again.
    bool dropped = false;
    // A link the checks refused: ended without counting as a session.
    bool refused = false;
    // The session's local input blocks; outlives the session.
    std::shared_ptr<session_input_block_t> input_block;
  };

  // The block counter's modes go to the service.
  class mode_sink_t final : public i_local_input_mode_sink_t {
   public:
    explicit mode_sink_t(ipc_endpoint_t& endpoint) : endpoint_(endpoint) {}
    void send_local_input_mode(local_input_mode_t mode) override;

   private:
    ipc_endpoint_t& endpoint_;
  };

  void start_on_control_thread(bool& started);
  void build_desktop_components();
  bool service_can_block_input();
  // Tells a service waiting on "backend_started" that this backend is up.
  void signal_started();
  void build_session();
  bool link_is_from_service(incoming_session_t& session);
  void on_settings_reload(const base::auto_acquire_t<service_packet_07_t>& packet);
  void on_privacy_packet(const base::auto_acquire_t<session_packet_45_t>& packet);
  void on_announce(const base::auto_acquire_t<session_announce_packet_t>& packet);
  // The peer's file-manager records, in envelopes of the session's number.
  void on_envelope(const base::auto_acquire_t<channel_envelope_packet_t>& packet);
  // The service's pause of a congested session's block reads.
  void on_reads_paused(const base::auto_acquire_t<session_packet_50_t>& packet);
  void end_file_manager(incoming_session_t* session);
  void on_service_link_closed();
  void shutdown();
  void lock_screen();
  // The watch's thread.
  void on_screen_state(const platform::screen_state_t& now, const platform::screen_state_t& before);
  std::uint64_t now_ms();
  void mark_stopped();

  backend_options_t options_;
  base::logger_t logger_;
  base::event_dispatcher_t dispatcher_;
  base::wake_pipe_t wake_;
  exec_context_t exec_;
  base::upid_t self_;
  base::upid_t service_;
  std::uint32_t service_uid_ = 0;
  // Peers may ask for the local input block: the service can hold the
  // console's devices (set once the service is known).
  bool block_input_supported_ = false;
  ipc_namespace_t ns_;
  ipc_endpoint_t session_endpoint_;
  ipc_endpoint_t service_endpoint_;
  mode_sink_t mode_sink_{service_endpoint_};
  local_input_blocks_t input_blocks_{mode_sink_};
  std::uint64_t next_block_key_ = 0;
  state_holder_t state_holder_;
  app_platform_answers_t answers_;
  session_tickets_t tickets_;
  std::unique_ptr<i_profile_source_t> profiles_;
  std::unique_ptr<platform::i_clipboard_t> clipboard_;
  std::unique_ptr<platform::i_clipboard_t> private_board_;
  std::unique_ptr<clipboard_monitor_t> clipboard_monitor_;
  std::unique_ptr<clipboard_parts_t> clipboard_parts_;
  // Clipboard files both ways; a finished paste's folder opens through
  // the runner.
  std::unique_ptr<i_command_runner_t> command_runner_;
  std::unique_ptr<i_clipboard_files_t> clipboard_files_;
  std::unique_ptr<platform::i_input_injector_t> platform_injector_;
  std::unique_ptr<input_injector_t> injector_;
  std::unique_ptr<imaging::capture_display_t> capture_;
  // The console's pointer, cursor, layout, monitors and disks for every
  // session; null without an X display.
  std::unique_ptr<backend_input_monitor_t> input_monitor_;
  // Privacy mode of the console's screens; null without an X display.
  std::unique_ptr<i_privacy_display_t> privacy_;
  // The console's screen saver and DPMS: a sleeping screen stops the
  // capture. The watch goes before the capture it drives.
  std::unique_ptr<platform::i_screen_state_source_t> screen_state_;
  std::unique_ptr<platform::screen_state_watch_t> screen_watch_;
  // The accept state's texts (no window shows them on this desktop yet).
  std::unique_ptr<i_ui_texts_t> texts_;
  // What peers see of this user: name and picture by the privacy settings.
  std::unique_ptr<own_identity_t> identity_;
  // The user's invitations: a peer's token admits it once.
  std::unique_ptr<i_invitation_profiles_t> invitation_profiles_;
  std::unique_ptr<invitation_store_t> invitations_;
  // The sound of the desktop for every session (PulseAudio's monitor).
  std::unique_ptr<audio_capture_t> audio_;
  std::unique_ptr<platform::i_audio_capture_sink_t> audio_sink_;
  std::unique_ptr<platform::i_audio_capture_t> audio_stream_;
  // Beside the base's session list, under sessions_lock().
  std::vector<entry_t> entries_;
  std::atomic<std::uint32_t> next_board_user_{1};
  std::uint64_t sweep_timer_ = 0;
  std::unique_ptr<console_user_watch_t> console_watch_;  // control thread
  std::unique_ptr<chat_input_file_t> chat_input_;        // main queue
  // The peer's file manager, served over the service's link; every call
  // to the host is made under its lock.
  ipc_packet_link_t file_manager_link_{&service_endpoint_};
  std::mutex file_manager_lock_;
  std::unique_ptr<file_manager_host_t> file_manager_;
  std::mutex stop_lock_;
  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> shutdown_posted_{false};
  std::atomic<bool> started_{false};
  std::mutex stopped_lock_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
  // Channel 104 for the sessions; started with the service link, stopped
  // at shutdown.
  std::unique_ptr<message_system_t> messages_;
};

}  // namespace app
