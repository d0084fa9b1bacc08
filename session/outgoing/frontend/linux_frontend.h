#pragma once
// The frontend process of a Linux desktop ("--frontend", "--accept"): the
// platform side of frontend_t. It registers as the user's frontend (IPC
// role 3), links to the service and announces itself as the one frontend
// of its user, answers the service's backend requests by finding or
// starting the user's backend, runs the tunnel scripts the user turned on
// for their own sessions, keeps the list of outgoing sessions and, on
// request, a second endpoint on which the service hands it a session to
// accept. The last frontend to stop tells the service to stop too.
//
// Without a user interface a session can be opened from the command line
// (headless target); the frontend then stops once that session has ended.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/client/account_client.h"
#include "app/client/service_listeners.h"
#include "app/client/wol_group_sync.h"
#include "app/frontend/frontend.h"
#include "app/frontend/frontend_command.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/platform/command_runner.h"
#include "base/logging/logger.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "config/store/config_item.h"
#include "platform/audio/audio.h"
#include "platform/clipboard/clipboard.h"
#include "platform/input/keyboard_layout.h"
#include "protocol/service/role_packets.h"
#include "protocol/service/service_packets.h"
#include "session/outgoing/frontend/backend_requests.h"
#include "session/outgoing/frontend/event_lines.h"
#include "session/outgoing/frontend/file_manager_console.h"
#include "session/outgoing/frontend/headless_sessions.h"
#include "session/outgoing/frontend/session_usage.h"
#include "session/outgoing/frontend/window_side.h"

namespace app {

class clipboard_monitor_t;
class i_clipboard_files_t;
class headless_session_t;
struct outgoing_session_config_t;

struct frontend_options_t {
  // The service's IPC key prefix; empty: service_ipc_prefix().
  base::string_t prefix;
  // Translates the built-in legacy permission keys into the profiles of the
  // frontend's settings; empty: the profiles have none of them.
  permission_profiles_factory_t permission_profiles;
  // A session to open at start without a user interface; empty: none.
  base::string_t headless_target;
  std::optional<base::string_t> headless_password;
  // Where sessions show when they have a window; null: every one is
  // headless. Not owned.
  i_window_side_t* windows = nullptr;
  // A session to open at start in a window; empty: none.
  base::string_t window_target;
  // A recording to play at start the same way ("--play"); empty: none.
  base::string_t headless_playback;
  // The program mode "--accept".
  bool accept_mode = false;
  // Starts "<this program> --backend"; its pid, or 0.
  std::function<std::uint32_t()> spawn_backend;
  // Runs a tunnel script as this user; its process, empty on failure.
  std::function<base::upid_t(const base::string_t& script, bool in_terminal)> run_script;
  // Where the headless session's progress lines go; null: nowhere.
  std::FILE* events = nullptr;
  // Where dump_frame writes the picture of the first session (PNG); empty: nowhere.
  std::string frame_dump;
  // Where every presented frame is reported ("presented <us> <rrggbb>"); null: nowhere.
  std::FILE* present_probe = nullptr;
  // How long a headless session waits for the peer's user to accept it.
  std::uint32_t accept_wait_ms = 60000;
  // Builds the support-queue component; none: the frontend's stand-in.
  std::function<std::unique_ptr<i_support_queue_t>(frontend_t& frontend)> make_support_queue;
  // The command line's support-queue command, run once the service's queue is ready.
  session_queue_cmd_t session_queue_command;
  // No windows stand for the support queue's: its console prints to
  // `events` and takes the "sq" commands.
  bool support_queue_console = false;
};

relay_info_t relay_info_of(const tqnet::connect_state_t& state);

class linux_frontend_t final : public frontend_t,
                               public i_network_status_listener_t,
                               public i_discovery_listener_t,
                               public i_wol_group_listener_t,
                               public account_listener_t,
                               public message_listener_t {
 public:
  // "tq.features.tcp_tun_script", read in the user's own file only.
  static constexpr const char* key_tunnel_scripts = "tq.features.tcp_tun_script";

  explicit linux_frontend_t(frontend_options_t options);
  linux_frontend_t(platform::main_queue_t& queue, frontend_options_t options);
  ~linux_frontend_t() override;

  // The start sequence; false when there is no service to link to or the
  // namespace refused the frontend (the process then ends).
  bool start();
  // The stop sequence, once; later calls do nothing.
  void stop(bool keep_service);
  // Until the stop sequence has run (bounded by `ms`); true when it has.
  bool wait_stopped(std::uint32_t ms);
  bool stopped();
  // A stop has been asked for, whether or not it has run.
  bool stop_asked();

  // frontend_t
  bool connect(const connect_request_t& request) override;
  // Any thread: a session the user asked for in a window, opened on the
  // control thread; a failure is logged and reported.
  void connect_later(const std::string& address, std::uint32_t session_type);
  // Any thread: plays a recording on the control thread, for the windows.
  void play_later(const std::string& path);
  void show_message(const base::string_t& title, const base::string_t& text, std::uint32_t icon,
                    std::uint32_t category) override;
  void on_local_roster_changed() override {}
  void on_service_link_closed() override;

  std::size_t session_count();
  // Any thread: the first session's picture to the frame-dump file.
  void dump_frame();
  // Any thread: one command for the first session; false with `error` set
  // when there is no running session to take it.
  bool run_command(const frontend_command_t& command, std::string& error);
  // A file-manager command to the first running session's peer; its
  // answers and the operations' progress are printed as events.
  bool run_file_command(const file_manager_command_t& command, std::string& error);
  const base::upid_t& backend_process() const { return backend_requests_.backend(); }
  // Whether a session of this frontend reached the running state.
  bool session_ran() const { return sessions_.ran(); }
  // The last network status the service reported.
  relay_info_t relay_info();
  // The relay link's state as the service last wrote it (0 offline,
  // 1 connecting, 2 online, 3 failed) and the result of its latest change;
  // an unreadable result throws base::strconv_exception_t.
  std::uint32_t relay_state();
  result_t relay_fatal_result();

  // The service's answer to a Wake-on-LAN group change, as an event.
  void on_wol_group_reply(const wol_reply_packet_t& reply) override;
  // account_listener_t: the sign-in state as progress lines.
  void on_account_info(const result_t& result, const base::string_t& account_name,
                       const base::string_t& first_name, const base::string_t& surname) override;
  void on_login(const result_t& result, const base::string_t& account_name) override;
  void on_logout(const result_t& result, const base::string_t& account_name) override;
  // i_network_status_listener_t: kept, and a headless frontend prints a
  // "network cur_relay=... activity=..." line when it changed.
  void on_network_status(const tqnet::connect_state_t& state) override;
  // LAN discovery as progress lines ("discovered cid=... comp_name=...").
  void on_host_received(const discovery_host_t& host) override;
  void on_hosts_received(const std::vector<discovery_host_t>& hosts) override;
  void on_state_changed(std::uint32_t state) override;
  void report_host(const discovery_host_t& host);
  // In-app messages as progress lines ("message channel=... id=...").
  void on_message(const app_message_t& message) override;
  void on_message_removed(std::uint32_t channel) override;
  void on_no_message(std::uint32_t channel) override;
  void on_message_unavailable(std::uint32_t channel) override;

 private:
  void start_on_control_thread(bool& started);
  // Either relay setting changed (the service's 0x07 reload of its file):
  // a headless frontend prints "relay state=<n> (<name>) fatal_result=<c.d>"
  // when that differs from its last line, and the move to online asks for
  // the address books.
  void on_relay_state_changed();
  void build_clipboard();
  void use_clipboard(outgoing_session_config_t& config);
  void service_ready();
  void on_ignored(const base::auto_acquire_t<session_packet_2d_t>& packet);
  void on_tunnel_script(const base::auto_acquire_t<tunnel_script_packet_t>& packet);
  void on_backend_request(const base::auto_acquire_t<backend_process_packet_t>& packet);
  void open_accept_endpoint();
  void on_accept_link();
  bool tunnel_scripts_allowed();
  // A playback of the recording at `path` through the service.
  bool play(const base::string_t& path);
  // Builds and starts the session of `config` on a link of its own to `service`.
  bool open_session(const base::upid_t& service, outgoing_session_config_t& config);
  // Control thread: a session again to the restarted peer at `address`.
  void reconnect(const base::string_t& address, std::uint32_t features);
  void stop_on_control_thread();
  void mark_stopped();

  frontend_options_t options_;
  base::logger_t logger_;
  event_lines_t events_;
  // Set as the frontend's support queue from construction to destruction.
  std::unique_ptr<i_support_queue_t> support_queue_component_;
  base::upid_t self_;
  base::upid_t service_;
  backend_requests_t backend_requests_;
  // The clipboard the sessions share (the desktop's, else one in memory),
  // the private board beside it and their monitor; built at the start,
  // they outlive the sessions.
  std::unique_ptr<platform::i_clipboard_t> clipboard_;
  std::unique_ptr<platform::i_clipboard_t> private_board_;
  std::unique_ptr<clipboard_monitor_t> clipboard_monitor_;
  // Files copied here or pasted from a peer, through every session's
  // clipboard channel; a finished paste's folder opens through the runner.
  std::unique_ptr<i_command_runner_t> command_runner_;
  std::unique_ptr<i_clipboard_files_t> clipboard_files_;
  // The layout the local user types with (the desktop's; none without
  // one), read at each session start and before keys.
  std::unique_ptr<platform::i_keyboard_layout_source_t> keyboard_layout_;
  // Where the peers' sound plays; outlives the sessions that use it.
  std::unique_ptr<platform::i_audio_playback_factory_t> audio_output_ =
      platform::make_pulse_audio_playback();
  // The sessions' usage events go to the frontend's reporter; outlives them.
  session_usage_t session_usage_{usage_reporter()};
  headless_sessions_t sessions_;
  std::unique_ptr<ipc_endpoint_t> accept_endpoint_;  // control thread
  std::atomic<bool> accept_flag_{false};
  // Where the start is, and whether a stop was asked for (once).
  enum class phase_t { idle, starting, started };
  std::mutex phase_lock_;
  phase_t phase_ = phase_t::idle;  // under phase_lock_
  bool stop_started_ = false;      // under phase_lock_
  bool keep_service_ = false;      // under phase_lock_
  bool headless_seen_ = false;     // control thread
  std::uint64_t watch_timer_ = 0;
  std::mutex stopped_lock_;
  std::condition_variable stopped_changed_;
  bool stopped_ = false;
  std::mutex relay_lock_;
  relay_info_t relay_info_;  // under relay_lock_
  // What the service's relay connection keeps in the system settings; read
  // under relay_lock_.
  config::config_item_t<std::uint32_t> relay_state_item_;
  config::config_item_t<result_t> relay_fatal_item_;
  std::uint32_t last_relay_state_ = 0;  // under relay_lock_
  std::uint32_t account_listener_id_ = 0;
  std::atomic<bool> account_lines_{false};
  std::string relay_notice_;  // under relay_lock_
};

}  // namespace app
