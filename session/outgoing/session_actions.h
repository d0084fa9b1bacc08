#pragma once
// What the session window may offer and what the user chose: availability
// queries over the session state, the panel, the peer's capabilities and
// permissions, and actions sent to the peer or to the service.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/logging/logger.h"
#include "base/system/system_info.h"
#include "config/store/config_provider.h"
#include "protocol/records/terminal_user.h"
#include "session/outgoing/input_sequences.h"
#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_settings.h"
#include "session/outgoing/session_view.h"

namespace app {

// Called on the session's thread.
class i_system_information_listener_t {
 public:
  virtual ~i_system_information_listener_t() = default;
  // The peer's record, valid only during the call.
  virtual void on_system_information(const base::system_info_t& record) = 0;
  // The peer could not or may not answer, or the session ended first.
  virtual void on_system_information_aborted() = 0;
};

class session_actions_t {
 public:
  static constexpr std::uint8_t chat_queue = 5;

  // None is owned.
  session_actions_t(config::config_provider_t* provider, const session_facts_t& facts,
                    session_permissions_t& permissions, session_sender_t& sender,
                    session_settings_t& settings, session_view_t& view,
                    input_sequences_t& sequences, i_usage_events_t* usage);

  // Availability.
  bool recording_available() const;
  bool motion_input_available() const;
  bool string_input_available() const;
  bool elevation_available() const;
  bool elevation_with_password_available() const;
  bool view_size_request_available() const;
  bool switch_sides_available() const;
  bool ordinary_view_active() const;
  bool sas_supported() const;
  bool system_information_available() const;
  bool tcp_tunnel_available() const;
  bool vpn_available() const;
  bool remote_restart_available() const;
  bool remote_restart_with_password_available() const;
  bool file_manager_available() const;
  // The peer reports where its keyboard focus is.
  bool keyboard_focus_reports() const;
  // The peer can reset the resolution of the remote image's current
  // viewport, which it has flagged.
  bool viewport_reset_available();

  // Toward the peer; nothing in a playback session.
  void set_input_enabled(bool on);
  void set_block_input(bool on);
  void send_sas();
  void request_view_size(std::uint32_t width, std::uint32_t height);
  // The panel's drawing view's size, when it has one.
  void report_view_size(i_display_panel_t* panel);
  void send_option_18();
  // Option 20 when the panel knows its view's size and the peer can reset
  // its resolution.
  void reset_view_resolution(i_display_panel_t* panel);
  void request_encoder_refresh();
  // False (and no listener kept) in playback, for a null listener or a
  // peer without "sysinfo". The listener is held until the answer or the
  // end, so a window closed meanwhile is never called after its end.
  bool request_system_information(std::shared_ptr<i_system_information_listener_t> listener);
  // The peer's answer (0x1e): a complete record goes to the pending
  // listener, a status with a failure or refusal bit aborts it.
  void on_system_information(const base::system_info_t& record, std::uint32_t status);
  // The session ends: a pending listener is aborted and let go.
  void drop_system_information_listener();

  // Toward the service. `release_capture` runs before switching sides.
  void switch_sides(const std::function<void()>& release_capture = {});
  void request_elevation();
  void request_elevation_with_credentials(const base::string_t& user,
                                          const base::string_t& password);
  void send_text_15(const base::string_t& text);
  void start_recording();
  void stop_recording();
  void request_remote_restart(std::uint32_t mode);
  void request_remote_restart_with_credentials(std::uint32_t mode, const base::string_t& user,
                                               const base::string_t& password);
  void start_vpn();
  void stop_vpn();
  void request_terminal_users();
  void log_on_terminal_user(const terminal_user_t& user, const base::string_t& text);
  void set_bandwidth_limit(std::uint32_t enable, std::uint32_t limit_after);
  // A chat text to the peer (0x1b on queue 5).
  void send_chat_message(const base::string_t& text);

  // The window opened its file-manager (-2) or VPN (-5) view. Its first
  // opening in the session is reported; the start reported the views the
  // request named. Nothing in playback.
  void view_opened(std::int32_t view);

  // The remote image's monitor, renderer and screenshot; each answers 0 or
  // false without a remote image.
  void select_display(std::uint32_t display);
  std::uint32_t display();
  std::uint32_t requested_display();
  std::int32_t current_viewport_index();
  bool set_renderer_flag(bool on);
  bool renderer_flag();
  bool take_screenshot();

  // The window's remote-restart dialog waits for the service's word.
  void arm_restart_dialog() { restart_dialog_armed_ = true; }
  void disarm_restart_dialog() { restart_dialog_armed_ = false; }
  // Whether it was armed; every service action disarms it.
  bool take_restart_dialog() { return restart_dialog_armed_.exchange(false); }

  // Where a restart request leaves its mode and texts: the connect logic,
  // which answers the service's one-time token with them. One pending
  // request lives there and nowhere else.
  using restart_handler_t = std::function<void(std::uint32_t mode, const base::string_t& user,
                                               const base::string_t& password)>;
  void set_restart_handler(restart_handler_t handler) { restart_handler_ = std::move(handler); }

 private:
  bool feature_recording() const;

  base::logger_t logger_{"session_actions"};
  config::config_provider_t* provider_;
  const session_facts_t& facts_;
  session_permissions_t& permissions_;
  session_sender_t& sender_;
  session_settings_t& settings_;
  session_view_t& view_;
  input_sequences_t& sequences_;
  i_usage_events_t* usage_;
  std::mutex system_information_lock_;
  std::shared_ptr<i_system_information_listener_t> system_information_listener_;
  std::atomic<bool> restart_dialog_armed_{false};
  // The feature bits of the views reported so far.
  std::atomic<std::uint32_t> views_reported_;
  restart_handler_t restart_handler_;
};

}  // namespace app
