#pragma once
// The outgoing session as the user interface, its chat, its clipboard
// channel (`i_clipboard_owner_t` of the channel's own header) and the
// service client see it. The user interface keeps pointers
// to these; the session implements every one.

#include <array>
#include <cstdint>
#include <memory>

#include "base/net/ip_address.h"
#include "base/strings/string.h"
#include "channels/chat/chat_session.h"
#include "channels/clipboard/clipboard_channel.h"
#include "net/packets/connection_flags.h"
#include "protocol/peer/input_packets.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/key_event.h"
#include "protocol/records/permission.h"
#include "protocol/records/terminal_user.h"
#include "protocol/records/user_identity.h"

namespace app {

class file_manager_feature_t;
class playback_controller_t;
class session_actions_t;
class session_settings_t;

// Activity flags and counters of a running session.
struct session_peer_info_t {
  std::uint8_t network_activity = 0;
  std::uint8_t disk_activity = 0;
  std::uint8_t privacy_mode = 0;
  std::uint8_t vpn_connected = 0;
  base::string_t peer_text;
  base::auto_blob_t peer_picture;
  std::uint8_t notice_flag = 0;
  std::uint64_t clipboard_transfer_id = 0;
  std::uint32_t file_progress = 0;
  // 255: none.
  std::uint8_t peer_value = 255;
  std::uint64_t vpn_bytes_sent = 0;
  std::uint64_t vpn_bytes_received = 0;
};

// Told about every change of a permission's state.
class i_permission_listener_t {
 public:
  virtual ~i_permission_listener_t() = default;
  virtual void permission_changed(std::uint32_t permission, permission_state_t state) = 0;
};

// The display panel's side of the session.
class panel_listener_t {
 public:
  virtual ~panel_listener_t() = default;
  virtual void close(bool switch_panel, bool final_end) = 0;
  virtual void password_entered(const base::string_t& password, std::uint32_t value) = 0;
  virtual void two_factor_code_entered(const base::string_t& code) = 0;
  virtual void reconnect() = 0;
  virtual base::string_t panel_title() = 0;
  virtual void wake_on_lan() = 0;
  virtual void on_panel_event(std::int32_t event) = 0;
  virtual void set_panel_flag(std::uint8_t flag) = 0;
  // The service's word that the peer took the restart request.
  virtual void restart_acknowledged(bool ok) = 0;
  // The terminal-user dialog's answer: the chosen user session, or none
  // (the dialog was cancelled).
  virtual void terminal_user_chosen(bool chosen, const terminal_user_t& user) = 0;
  // The request dialogs' answers. Elevation: with the typed credentials, or
  // the remote user is asked to confirm.
  virtual void request_elevation(bool with_credentials, const base::string_t& user,
                                 const base::string_t& password) {
    (void)with_credentials;
    (void)user;
    (void)password;
  }
  virtual void switch_sides() {}
  // Restart kinds: 1 normal, 2 into safe mode, 3 with the credentials.
  virtual void request_restart(std::uint32_t kind, const base::string_t& user,
                               const base::string_t& password) {
    (void)kind;
    (void)user;
    (void)password;
  }
  // The question at a support session's end: whether the request closes.
  virtual void support_request_answered(bool close_request) { (void)close_request; }
};

// The session as the session window reads it.
class frontend_controller_t {
 public:
  virtual ~frontend_controller_t() = default;
  virtual user_identity_t remote_identity() = 0;
  virtual std::uint32_t state() = 0;
  virtual std::uint32_t connection_type() = 0;
  virtual session_peer_info_t peer_information() = 0;
  virtual std::uint64_t session_time_us() = 0;
  virtual bool is_playback() = 0;
  // The playback bar's controls; none for a session without them.
  virtual playback_controller_t* playback_control() { return nullptr; }
  virtual std::uint32_t feature_flags() = 0;
  virtual permission_state_t permission_state(std::uint32_t permission) = 0;
  virtual std::array<permission_state_t, permission_count> all_permission_states() = 0;
  virtual base::string_t recording_path() = 0;
  virtual bool peer_records() = 0;
  virtual bool accepted() = 0;
  virtual base::string_t peer_display_name() = 0;
  virtual std::uint32_t peer_client_id() = 0;
  virtual capabilities_t capability_record() = 0;
  virtual bool keyboard_layouts_differ() = 0;
  virtual bool running() = 0;
  virtual base::string_t further_text() = 0;
  virtual tqnet::connection_flags_t connection_flags() = 0;
  virtual std::uint64_t feature_word() = 0;
  // The peer's clipboard files last offered: cancelled, still waiting for
  // their list. Nothing and false without an offer or a channel.
  virtual void cancel_clipboard_transfer() = 0;
  virtual bool clipboard_transfer_runs() = 0;
  virtual void close_and_destroy() = 0;
  // The session's chat; none without a main thread.
  virtual chat_session_t* chat() = 0;
  // What the chat sends the peer's lines through; none without a chat.
  virtual i_chat_sender_t* chat_sender() { return nullptr; }
  // The settings and actions of the running session (null before it runs
  // and after it ended): what the window's menus change and ask.
  virtual session_settings_t* session_settings() = 0;
  virtual session_actions_t* session_actions() = 0;
  // This machine's user as the file manager's local panel shows it, beside
  // the peer's `remote_identity`.
  virtual user_identity_t local_identity() { return {}; }
  // The file manager's two sides while the session runs it (none before
  // and after); held, its sides outlive whoever holds it.
  virtual std::shared_ptr<file_manager_feature_t> file_manager() { return {}; }
  // Added once; told the current states at once, on the calling thread.
  virtual void add_permission_listener(i_permission_listener_t* listener) { (void)listener; }
  virtual void remove_permission_listener(i_permission_listener_t* listener) { (void)listener; }
  // The VPN's two tunnel addresses once the service reported them: the
  // server's end (the controlled side's) first, then the client's.
  virtual bool vpn_addresses(base::ip_address_t& local, base::ip_address_t& remote) const {
    (void)local;
    (void)remote;
    return false;
  }
  // The VPN as the service last reported it: its state (0 off, 1
  // connecting, 2 connected, 3 failed), the error code of a failure and
  // whether that arose on this side.
  struct vpn_report_t {
    std::int32_t state = 0;
    std::int32_t error = 0;
    bool is_local = false;
    bool operator==(const vpn_report_t&) const = default;
  };
  virtual vpn_report_t vpn_report() const { return {}; }
  // On the session's thread, after the user saved the peer's tunnel rules:
  // the stored rules go to the service again.
  virtual void apply_tunnel_rules() {}
};

// Input from the session window, forwarded to the peer while the session
// runs; nothing before or after. Called on the control thread.
class i_session_input_t {
 public:
  virtual ~i_session_input_t() = default;
  virtual bool peer_has_keyboard2() = 0;
  virtual bool peer_has_unicode_keys() = 0;
  // Keys go as characters.
  virtual bool sends_characters() = 0;
  virtual void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                             std::int16_t wheel) = 0;
  virtual void relative_pointer_event(std::uint32_t buttons, std::int32_t dx, std::int32_t dy,
                                      std::int16_t wheel) = 0;
  virtual bool key_event(const key_event_t& event, bool force) = 0;
  virtual void mobile_key_event(const key_event_t& event) = 0;
  virtual bool text_input(const base::string_t& text) = 0;
  // The local keyboard layout changed (session option 14).
  virtual void layout_changed() = 0;
  virtual void motion_input(const extended_pointer_packet_t& record) = 0;
  virtual void set_input_capture(bool capture, bool keep_cursor) = 0;
  // The whiteboard palette's tool (0 none ... 11 pointer; 10 clears the
  // peer's drawings) and the colour of new strokes (red in the lowest byte,
  // alpha in the highest).
  virtual void set_whiteboard_tool(std::uint8_t /*tool*/) {}
  virtual void set_whiteboard_colour(std::uint32_t /*colour*/) {}
};

// The playback bar.
class playback_controller_t {
 public:
  virtual ~playback_controller_t() = default;
  virtual void set_paused(bool paused) = 0;
  virtual void set_speed(float factor) = 0;
  virtual void restart() = 0;
  virtual void seek(double fraction) = 0;
};

// The chat's way out.
class i_chat_link_t {
 public:
  virtual ~i_chat_link_t() = default;
  virtual void send_chat_message(const base::string_t& text) = 0;
};

// The service client's online notices.
class i_peer_online_listener_t {
 public:
  virtual ~i_peer_online_listener_t() = default;
  virtual void peer_online(std::uint32_t flags, std::uint32_t client_id) = 0;
  virtual void peer_list_changed() {}
};

// A listener of the in-app message system.
class i_message_listener_t {
 public:
  virtual ~i_message_listener_t() = default;
  virtual void apply_bandwidth_limit(const base::string_t& message) = 0;
  virtual void message_removed() {}
  virtual void channel_changed() {}
  virtual void messages_cleared() {}
};

}  // namespace app
