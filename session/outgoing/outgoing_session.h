#pragma once
// The controlling side's session: one per open session panel of the
// frontend. It never touches the network: the service connects to the peer,
// relays the authentication and carries the session packets inside the
// service link, where the session channel dispatches them. The session
// starts its feature components when the service reports the session
// accepted and ends itself when the service, the link or the user ends it.
// The session keeps the state machine; its other jobs are objects it owns:
// the chat, the restarting peer's watch, the peer's reports, the start's
// steps, the components it brings up (screen, sound, clipboard channel),
// the playback link and the file manager link.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/client/service_listeners.h"
#include "base/logging/logger.h"
#include "base/threading/msg_loop_handle.h"
#include "base/time/clock.h"
#include "base/time/periodic_timer.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "config/store/config_provider.h"
#include "filetransfer/file_manager_feature.h"
#include "filetransfer/file_manager_link.h"
#include "platform/audio/audio.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/input_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/service/capability_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/setup_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/outgoing/keyboard_layouts.h"
#include "session/outgoing/outgoing_chat.h"
#include "session/outgoing/outgoing_start.h"
#include "session/outgoing/peer_reports.h"
#include "session/outgoing/restarted_peer_watch.h"
#include "session/outgoing/session_auth.h"
#include "session/outgoing/session_components.h"
#include "session/outgoing/session_facts.h"
#include "session/outgoing/session_interfaces.h"
#include "session/outgoing/session_playback.h"
#include "session/outgoing/session_service_link.h"
#include "session/outgoing/session_ui.h"
#include "session/outgoing/session_view.h"
#include "session/outgoing/token_store.h"

namespace app {

class descriptor_offer_t;
class service_client_t;
struct tunnel_setup_t;

struct outgoing_session_config_t {
  enum kind_t : std::uint8_t { kind_open = 0, kind_accept = 1, kind_playback = 2 };
  kind_t kind = kind_open;
  // The address as typed; an ending "/np" asks the peer not to prompt.
  base::string_t typed_address;
  user_identity_t own_identity;
  bool has_password = false;
  base::string_t password;
  base::auto_blob_t credential;
  std::uint32_t feature_flags = 0x7d;
  std::uint32_t panel_flags = 0;
  std::uint32_t support_flags = 0;
  base::string_t support_request;
  // The support queue's hooks of a session it opened: told once the session
  // runs (the session's number, the peer's client id) and once it ends
  // after that (the peer's client id, and whether the user chose to close
  // the request, when the window asked). None tells nobody.
  std::function<void(std::uint64_t session_id, std::uint64_t client_id)> support_started;
  std::function<void(std::uint64_t client_id, bool close_request)> support_ended;
  base::string_t panel_title;
  base::string_t further_text;
  base::string_t recording_path;
  // The application's control thread, where the session start runs; none
  // runs it on the thread of the service's report.
  base::i_msg_loop_t* control_loop = nullptr;
  // The settings with the per-peer preferences; none keeps the peer's word
  // for the preferences and the built-in defaults for the session settings.
  config::config_provider_t* settings = nullptr;
  // The application's dispatcher: the second ticker runs on it; none runs
  // no ticker (the IPC forms fall back to the link's).
  base::event_dispatcher_t* dispatcher = nullptr;
  // The address book's thumbnail file of the peer; empty keeps none. The
  // digest asked with is of `thumbnail_found` when given (the picture kept
  // under another name), else of that file.
  std::string thumbnail_path;
  std::string thumbnail_found;
  // The local roster's record of the peer once its identity is known: its
  // alias (else its client id, else "-") followed by the path the user
  // entered, and its client id. None records nothing.
  std::function<void(const base::string_t& address, std::uint32_t client_id)> record_peer;
  // The name of the address book's entry with this address text (the
  // peer's alias, else its client id, then the path typed); empty when the
  // entry has none or there is no entry. None names no entry.
  std::function<base::string_t(const base::string_t& address)> entry_name;
  // Usage events of the session; none reports nothing.
  i_usage_events_t* usage = nullptr;
  // Where the user's token files live (owner-only).
  std::string token_directory;
  // The application's service client: it watches a restarting peer until
  // it is back; none never reconnects after a peer's restart.
  service_client_t* service_client = nullptr;
  // Where the peer's sound plays ("tq.audio.exclusive" goes with it); none
  // keeps it silent. Audio needs the dispatcher too.
  platform::i_audio_playback_factory_t* audio_output = nullptr;
  bool audio_exclusive = false;
  // The process's clipboard sync mode and boards, shared by its sessions;
  // without the monitor the session has no clipboard channel (playback
  // never has one).
  clipboard_monitor_t* clipboard = nullptr;
  platform::i_clipboard_t* general_board = nullptr;
  platform::i_clipboard_t* private_board = nullptr;
  // What fetches the peer's clipboard files and serves ours; none offers
  // and takes no files.
  i_clipboard_files_t* clipboard_files = nullptr;
  // The layout the local user types with; none reads as unknown (0).
  platform::i_keyboard_layout_source_t* keyboard_layout = nullptr;
  // The main thread, where the chat runs, and whether the caller is on it;
  // none: the control loop and the dispatcher's control thread.
  base::i_msg_loop_t* main_loop = nullptr;
  std::function<bool()> on_main_thread;
  // The application's texts; none gives every key back.
  i_ui_texts_t* texts = nullptr;
  // Monotonic microseconds for input thinning; none is the steady clock.
  std::function<std::int64_t()> input_clock;
};

// The address without an ending "/np", and whether it had one.
struct typed_address_t {
  base::string_t address;
  bool no_prompt = false;
};
typed_address_t split_typed_address(const base::string_t& typed);

// The terminal user named after the first "/" of a typed address: domain
// and user split at the last "/" or "\"; none named sets the console flag.
terminal_user_t terminal_user_from_address(const base::string_t& typed);

// The recording's file name: the text after the last "/" or "\".
base::string_t recording_display_name(const base::string_t& path);

class outgoing_session_t final : public panel_listener_t,
                                 public frontend_controller_t,
                                 public i_session_input_t,
                                 public i_chat_link_t,
                                 public i_peer_online_listener_t,
                                 public i_message_listener_t,
                                 public i_chat_session_host_t,
                                 public i_peer_reports_host_t,
                                 public i_outgoing_start_host_t {
 public:
  using state_t = session_facts_t::state_t;
  // Session-channel packets, in the order their handlers are installed.
  static constexpr std::array<std::uint8_t, 11> channel_packet_ids{
      0x06, 0x14, 0x15, 0x1b, 0x1c, 0x1d, 0x1e, 0x32, 0x43, 0x49, 0x52};
  // Service-link packets handled from the start, in installation order.
  static constexpr std::array<std::uint8_t, 16> service_packet_ids{
      0x15, 0x09, 0x14, 0x0c, 0x01, 0x0b, 0x17, 0x2d,
      0x05, 0x10, 0x29, 0x32, 0x44, 0x4e, 0x1e, 0x5a};

  // Neither the link, the interface nor the factory's results' owner is
  // owned here but the screen. Throws base::exception_t when the service
  // link is missing.
  outgoing_session_t(const outgoing_session_config_t& config, i_packet_link_t* service_link,
                     i_session_ui_t* ui, session_screen_factory_t make_screen);
  // The session over a link of its own: connected to the service (open,
  // playback) or accepted from `address.listener` (accept). Throws
  // base::construct_exception_t "Service connection failed." or "Unable to
  // accept.". The link starts with start(); its end ends the session.
  outgoing_session_t(const outgoing_session_config_t& config, const service_address_t& address,
                     i_session_ui_t* ui, session_screen_factory_t make_screen);
  ~outgoing_session_t() override;
  outgoing_session_t(const outgoing_session_t&) = delete;
  outgoing_session_t& operator=(const outgoing_session_t&) = delete;

  // Runs on the control thread in state 1 or 3: handlers, the request.
  void start();
  // The service link closed.
  void on_link_closed();
  // The end: closing runs once; a final end destroys through the callback.
  void end(bool final_end);
  void set_destroy_handler(std::function<void()> handler) { destroy_ = std::move(handler); }
  // Opens the new session of a reconnection: the peer's address text and
  // the same feature flags.
  using reconnect_handler_t =
      std::function<void(const base::string_t& address, std::uint32_t features)>;
  void set_reconnect_handler(reconnect_handler_t handler) { reconnect_ = std::move(handler); }
  // The peer's thumbnail file changed.
  void set_thumbnail_handler(std::function<void()> handler) {
    thumbnail_changed_ = std::move(handler);
  }

  bool no_prompt() const { return no_prompt_; }
  // The peer restarts and the service client watches for its return.
  bool waits_for_restarted_peer() const;
  result_t end_result() const;
  session_auth_t& auth() { return auth_; }
  restarted_peer_watch_t& peer_watch() { return peer_watch_; }
  peer_reports_t& reports() { return reports_; }
  i_packet_link_t* session_channel() { return &channel_; }

  // panel_listener_t
  void close(bool switch_panel, bool final_end) override;
  void password_entered(const base::string_t& password, std::uint32_t value) override;
  void two_factor_code_entered(const base::string_t& code) override;
  void reconnect() override;
  base::string_t panel_title() override;
  void wake_on_lan() override;
  void on_panel_event(std::int32_t event) override;
  void set_panel_flag(std::uint8_t flag) override { panel_flag_ = flag != 0; }
  void restart_acknowledged(bool ok) override;
  void terminal_user_chosen(bool chosen, const terminal_user_t& user) override;
  void request_elevation(bool with_credentials, const base::string_t& user,
                         const base::string_t& password) override;
  void switch_sides() override;
  void request_restart(std::uint32_t kind, const base::string_t& user,
                       const base::string_t& password) override;
  void support_request_answered(bool close_request) override;

  // frontend_controller_t
  user_identity_t remote_identity() override;
  std::uint32_t state() override;
  std::uint32_t connection_type() override { return reports_.connection_type(); }
  session_peer_info_t peer_information() override { return reports_.peer_information(); }
  std::uint64_t session_time_us() override;
  bool is_playback() override { return config_.kind == outgoing_session_config_t::kind_playback; }
  playback_controller_t* playback_control() override { return &playback_; }
  std::uint32_t feature_flags() override { return config_.feature_flags; }
  permission_state_t permission_state(std::uint32_t permission) override;
  std::array<permission_state_t, permission_count> all_permission_states() override;
  base::string_t recording_path() override { return config_.recording_path; }
  bool peer_records() override { return reports_.peer_records(); }
  bool accepted() override { return config_.kind == outgoing_session_config_t::kind_accept; }
  base::string_t peer_display_name() override;
  std::uint32_t peer_client_id() override;
  capabilities_t capability_record() override;
  bool keyboard_layouts_differ() override;
  bool running() override { return state() == state_t::state_running; }
  // Replaces the peer's forward (or backward) tunnel rules with `rules`
  // ("port@host:port,..."), saves both sets and hands them to the service;
  // false with the rule editor's text key when a set has errors.
  bool set_tunnel_rules(bool forward, const std::string& rules, std::string& error);
  base::string_t further_text() override { return config_.further_text; }
  tqnet::connection_flags_t connection_flags() override;
  std::uint64_t feature_word() override;
  void cancel_clipboard_transfer() override;
  bool clipboard_transfer_runs() override;
  // The session's paste of the files the peer offered last: their list is
  // asked for, or, once it came, their folder opened. False when none.
  bool paste_clipboard_files();
  void close_and_destroy() override { close(true, true); }
  chat_session_t* chat() override { return chat_->component(); }
  i_chat_sender_t* chat_sender() override { return chat_->sender(); }
  // The chat's lines: the peer's texts and the session's status lines.
  const outgoing_chat_t& chat_lines() const { return *chat_; }
  // The peer's sound; none without a dispatcher or with audio off.
  session_audio_t* session_audio() { return components_->audio(); }
  session_settings_t* session_settings() override;
  session_actions_t* session_actions() override;

  // i_session_input_t
  bool peer_has_keyboard2() override;
  bool peer_has_unicode_keys() override;
  bool sends_characters() override;
  void set_whiteboard_tool(std::uint8_t tool) override;
  void set_whiteboard_colour(std::uint32_t colour) override;
  void pointer_event(std::uint32_t buttons, std::uint16_t x, std::uint16_t y,
                     std::int16_t wheel) override;
  void relative_pointer_event(std::uint32_t buttons, std::int32_t dx, std::int32_t dy,
                              std::int16_t wheel) override;
  bool key_event(const key_event_t& event, bool force) override;
  void mobile_key_event(const key_event_t& event) override;
  bool text_input(const base::string_t& text) override;
  void layout_changed() override;
  void motion_input(const extended_pointer_packet_t& record) override;
  void set_input_capture(bool capture, bool keep_cursor) override;

  // i_chat_link_t
  void send_chat_message(const base::string_t& text) override;
  // i_peer_online_listener_t
  void peer_online(std::uint32_t flags, std::uint32_t client_id) override;
  // i_message_listener_t
  void apply_bandwidth_limit(const base::string_t& message) override;
  // i_chat_session_host_t (remote_identity above)
  std::uint64_t duration_us() override { return session_time_us(); }
  base::string_t first_vpn_address() override { return reports_.first_vpn_address(); }
  base::string_t second_vpn_address() override { return reports_.second_vpn_address(); }

  // The session's file manager from its start to its close; none in a
  // playback. The peer's 0x28 and 0x29 records go to it.
  std::shared_ptr<file_manager_feature_t> file_manager() override { return files_.feature(); }
  user_identity_t local_identity() override { return config_.own_identity; }

  // Added once; it at once receives the states of file manager, record
  // session, input, VPN and whiteboard.
  void add_permission_listener(i_permission_listener_t* listener) override;
  void remove_permission_listener(i_permission_listener_t* listener) override;

  // The VPN's addresses; false while it has none.
  bool vpn_addresses(base::ip_address_t& local, base::ip_address_t& remote) const override {
    return reports_.vpn_addresses(local, remote);
  }
  vpn_report_t vpn_report() const override { return reports_.vpn_report(); }
  void apply_tunnel_rules() override;

 private:
  outgoing_session_t(const outgoing_session_config_t& config,
                     std::unique_ptr<session_service_link_t> own_link,
                     i_packet_link_t* service_link, i_session_ui_t* ui,
                     session_screen_factory_t make_screen);

  template <class packet_class_t>
  using handler_t = base::prot::member_packet_handler_t<packet_class_t, outgoing_session_t>;
  template <class packet_class_t>
  using ref_t = base::auto_acquire_t<packet_class_t>;

  void apply_local_preferences();
  void notify_permission(std::uint32_t permission);
  // Calls fn(link, handler) for each handler in installation order.
  template <class fn_t>
  void each_channel_handler(fn_t&& fn);
  template <class fn_t>
  void each_service_handler(fn_t&& fn);
  void install_channel_handlers();
  void remove_channel_handlers();
  void install_service_handlers();
  void remove_service_handlers();
  void send_service(const tqnet::packet_t& packet);
  void send_option(std::uint8_t option, std::uint32_t value);
  // The peer's tunnel rules and script, once the session runs.
  void send_tunnel_rules();
  // Counted once as a use of tunnels when it has rules.
  void send_tunnel_setup(const tunnel_setup_t& setup);
  void update_status();
  void report_session_settings();
  void start_session();
  void on_second();
  // The application's settings, else the built-in defaults.
  config::config_provider_t* settings_provider();
  // The settings, actions and input of the peer, built at the start.
  void build_parts();
  // Runs fn on the parts while the session runs; `none` otherwise.
  template <class result_t_, class fn_t>
  result_t_ with_input(result_t_ none, fn_t&& fn);
  void release_parts();
  // Opens the recording and hands its descriptor to the service.
  void hand_over_recording(descriptor_offer_t& offer);
  void open_clipboard_channel(bool open);
  void close_step();
  // Hands the chat the status lines added since the last call; never
  // under lock_.
  void tell_chat();
  void show_end();
  // The peer's answer to a switch-sides request of its own (event 6).
  void switch_sides_for_peer();
  // The setting's value: the application's, else the built-in default.
  bool two_factor_enabled();

  // Service link.
  void on_token(const ref_t<session_packet_15_t>& packet);
  void on_auth_request(const ref_t<auth_state_packet_t>& packet);
  void on_session_event(const ref_t<session_packet_14_t>& packet);
  void on_peer_description(const ref_t<session_packet_0c_t>& packet);
  void on_accepted(const ref_t<session_packet_01_t>& packet);
  // Once accepted and the peer's identity is known (0x01 or 0x0c, in
  // either order): the local roster's record, once.
  void record_peer();
  void on_result(const ref_t<session_result_packet_t>& packet);
  void on_action(const ref_t<session_action_packet_t>& packet);
  // The steps once the first picture is shown (or, without a remote screen,
  // once the service says the session is ready): on the control thread.
  void post_late_start();
  // The application's clipboard sync mode from what the peer lets pass.
  void apply_clipboard_sync_mode();
  void run_late_start();
  // i_outgoing_start_host_t
  void with_running_parts(const parts_step_t& step) override;
  void on_refusal(const ref_t<session_refusal_packet_t>& packet);
  void on_link_state(const ref_t<link_state_packet_t>& packet);
  void on_capabilities(const ref_t<peer_capabilities_packet_t>& packet);
  void on_terminal_users(const ref_t<terminal_user_packet_t>& packet);
  void on_restart_request(const ref_t<session_packet_1e_t>& packet);
  void on_bandwidth_reached(const ref_t<session_packet_5a_t>& packet);
  void on_option_reply(const ref_t<option_reply_packet_t>& packet);

  // Session channel.
  void on_permission(const ref_t<permission_notice_packet_t>& packet);
  void on_thumbnail(const ref_t<thumbnail_packet_t>& packet);
  void on_chat(const ref_t<session_packet_1b_t>& packet);
  void on_input_status(const ref_t<input_feedback_packet_t>& packet);
  void on_peer_layout(const ref_t<session_packet_1d_t>& packet);
  void on_system_info(const ref_t<system_info_packet_t>& packet);
  void on_feature_control(const ref_t<feature_control_packet_t>& packet);
  void on_peer_value(const ref_t<session_packet_49_t>& packet);
  void on_cursor_option(const ref_t<session_packet_52_t>& packet);

  base::logger_t logger_;
  outgoing_session_config_t config_;
  bool no_prompt_ = false;
  tqnet::net_address_t peer_address_;
  // The link of the IPC forms; stopped first in the destructor.
  std::unique_ptr<session_service_link_t> own_link_;
  i_packet_link_t* service_link_;
  i_session_ui_t* ui_;
  std::function<void()> destroy_;
  reconnect_handler_t reconnect_;
  std::function<void()> thumbnail_changed_;
  token_store_t stored_tokens_;
  token_store_t volatile_tokens_;
  session_auth_t auth_;
  packet_channel_t channel_;
  session_playback_t playback_;
  // The restarting peer's watch (the service client's answers).
  restarted_peer_watch_t peer_watch_;
  // The running session's file manager, on the session channel.
  file_manager_link_t files_;
  // What the service and the peer report about the peer.
  peer_reports_t reports_;

  mutable std::mutex lock_;
  session_facts_t facts_;
  user_identity_t remote_user_;
  capabilities_t capabilities_;
  tqnet::connection_flags_t connection_flags_;
  std::uint64_t feature_word_ = 0;
  result_t end_result_ = result_t::from_result_code(result_success);
  bool end_is_final_ = false;
  bool ending_ = false;
  // "tq.audio.playback_mode" as the session started; 0 is no audio.
  std::uint32_t audio_playback_mode_ = 1;
  bool remote_input_blocked_ = false;
  bool auto_terminal_user_pending_ = true;
  bool service_handlers_installed_ = false;
  bool panel_flag_ = true;
  base::stopwatch_t clock_;
  session_permissions_t permissions_;
  keyboard_layouts_t layouts_{config_.keyboard_layout};
  std::array<bool, 3> first_report_pending_{true, true, true};
  std::atomic<bool> accepted_seen_{false};
  std::atomic<bool> peer_recorded_{false};
  // The service's number of the session, and whether the support queue
  // heard of its start.
  std::atomic<std::uint64_t> session_number_{0};
  std::atomic<bool> support_told_{false};
  std::atomic<bool> support_asked_{false};

  // Taken before the permission words' own lock.
  std::mutex listener_lock_;
  std::vector<i_permission_listener_t*> permission_listeners_;

  // The running session's parts; built and released on the control
  // thread, read there and by link workers. The facts they see are
  // `parts_facts_`, written on the control thread under `parts_lock_`.
  struct parts_t;
  // Guards the parts, the clipboard channel and the audio gate; never held
  // while a component starts or stops (those wait for the workers that
  // take it).
  std::recursive_mutex parts_lock_;
  session_facts_t parts_facts_;
  // The application's settings the session follows while it lives.
  struct watched_t;
  std::unique_ptr<watched_t> watched_;
  void on_lock_account_changed();
  void on_monitor_switch_changed();
  void on_suppress_keys_changed();
  void on_cursor_option_changed();
  void on_move_size_helper_changed();
  void on_show_keyboard_changed();
  // The built-in defaults, when the application gives no settings.
  struct own_settings_t;
  std::unique_ptr<own_settings_t> own_settings_;
  std::unique_ptr<parts_t> parts_;
  // The start's steps toward the window and the peer.
  std::unique_ptr<outgoing_start_t> start_;
  // The application's dispatcher, when known.
  base::event_dispatcher_t* dispatcher_ = nullptr;
  // The screen, the peer's sound and the clipboard channel.
  std::unique_ptr<session_components_t> components_;
  // Reports the session time each second while running (control thread).
  std::unique_ptr<base::periodic_timer_t> ticker_;

  // The chat of the session, its component on the main thread.
  std::unique_ptr<outgoing_chat_t> chat_;

  // The main thread's poster of the handlers that reach the window; only
  // with a main loop and a test for its thread.
  std::unique_ptr<base::msg_loop_handle_t> main_;
  // The thread the posted calls ran on.
  std::atomic<std::thread::id> main_thread_{};
  // i_peer_reports_host_t
  bool posted_to_main(const std::function<void()>& call) override;
  void report_changed() override { update_status(); }
  void vpn_lines(const std::vector<std::uint32_t>& kinds) override;

  // Last: stopped first, so no posted step outlives the members.
  std::unique_ptr<base::msg_loop_handle_t> control_;
};

}  // namespace app
