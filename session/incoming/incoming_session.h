#pragma once
// The controlled side of one session in the backend process: its own IPC
// endpoint to the session host (accepted from the backend's listening
// endpoint), the session channel over it, its permissions, the idle
// disconnect, the handlers of the session host's and the peer's packets,
// the start by the service's decision and the stop. Once started it runs
// the desktop component over the backend's capture, the keyboard and
// pointer features over its injector, the clipboard channel and the audio
// sender as the permissions allow.
//
// Threads: built on the control thread; handler registration, the start
// and the stop run on the dispatcher's control thread; IPC handlers where
// the endpoint dispatches; timers on workers. Lock order: permissions
// before features, the end guard before the close guard.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "app/controlled/controlled_side_app.h"
#include "app/ipc/ipc_endpoint.h"
#include "app/ipc/ipc_packet_link.h"
#include "app/messages/message_system.h"
#include "base/dispatch/event_dispatcher.h"
#include "base/dispatch/sequenced_queue.h"
#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/net/ip_address.h"
#include "base/sync/wait_handler.h"
#include "base/sync/waitable_timer.h"
#include "base/threading/msg_loop_handle.h"
#include "base/time/clock.h"
#include "base/time/periodic_timer.h"
#include "channels/accept/session_acceptor.h"
#include "channels/audio/audio_capture.h"
#include "channels/audio/audio_sender.h"
#include "channels/clipboard/clipboard_channel.h"
#include "channels/clipboard/clipboard_monitor.h"
#include "channels/input/input_session.h"
#include "config/store/config_provider.h"
#include "net/packets/connection_flags.h"
#include "protocol/channel/packet_channel.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/transfer_packets.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/session_credential.h"
#include "protocol/records/user_identity.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/screen_recording_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/incoming/desktop_component.h"
#include "session/incoming/feature_requests.h"
#include "session/incoming/idle_disconnect.h"
#include "session/incoming/incoming_features.h"
#include "session/incoming/incoming_permissions.h"
#include "session/incoming/incoming_screen.h"
#include "session/incoming/null_state_holder.h"
#include "session/incoming/platform_answers.h"
#include "session/incoming/privacy_background.h"
#include "session/incoming/session_handlers.h"
#include "session/incoming/session_start.h"

namespace app {

// The application's input injector and local input monitor.
class i_local_input_t {
 public:
  virtual ~i_local_input_t() = default;
  // Counted: the first block blocks local input, the last unblock frees it.
  virtual void block() = 0;
  // Privacy mode's block: Escape or Return of the local user ends it.
  virtual void block_privacy() { block(); }
  virtual void unblock() = 0;
  // Frees local input whatever the count.
  virtual void reset() = 0;
  virtual void set_monitor_enabled(bool enabled) = 0;
};

// What of the backend's clipboard a clipboard channel is built over.
struct clipboard_parts_t {
  clipboard_monitor_t* monitor = nullptr;
  platform::i_clipboard_t* general = nullptr;
  platform::i_clipboard_t* private_board = nullptr;
  i_clipboard_files_t* files = nullptr;  // may be null
};

// What the session knows of its peer and link, filled from the session
// information and the session host's packets.
struct incoming_facts_t {
  // Flags 0, id 0, "-" names until the session information names the user.
  user_identity_t peer_user;
  capabilities_t own_caps;
  capabilities_t peer_caps;
  tqnet::connection_flags_t connection_flags;
  tqnet::feature_word_t feature_word;
  // Bit 0: an assist session.
  std::uint32_t start_word = 0;
  bool scam_flagged = false;
  bool vpn_addresses_known = false;
  base::ip_address_t vpn_local;
  base::ip_address_t vpn_remote;
};

struct incoming_session_deps_t {
  base::event_dispatcher_t* dispatcher = nullptr;
  base::wake_pipe_t* wake = nullptr;
  config::config_provider_t* provider = nullptr;
  // The backend's listening endpoint; the session accepts its next request.
  ipc_endpoint_t* listener = nullptr;
  // Which permissions the platform supports; none without it.
  i_platform_answers_t* platform = nullptr;
  i_profile_source_t* profiles = nullptr;
  i_link_monitor_t* link_monitor = nullptr;
  i_incoming_features_t* features = nullptr;
  i_local_input_t* local_input = nullptr;
  // Without them the session host is told what the clipboard may do.
  clipboard_parts_t* clipboard = nullptr;
  // The application's state holder; may be null.
  state_holder_t* state_holder = nullptr;
  // The backend's audio transmission; may be null.
  audio_capture_t* audio_device = nullptr;
  bool block_input_supported = false;
  // Low 32 bits of the uptime in milliseconds (a test seam).
  std::function<std::uint32_t()> now_ms;
  // The main display's desktop picture for the privacy background; empty:
  // none (requests are refused).
  std::function<imaging::image_t()> desktop_picture;
  // The teardown after close, posted to the control thread.
  std::function<void()> teardown;
  // The application's in-app messages, whose channel 104 carries the
  // bandwidth limit; may be null.
  message_system_t* messages = nullptr;

  // The screen and input side the session builds when `features` is null.
  // The backend's shared capture; null: no desktop component.
  imaging::i_capture_display_t* capture = nullptr;
  i_privacy_display_t* privacy = nullptr;  // may be null
  // The backend's shared injector; null: no keyboard and pointer features.
  input_injector_t* injector = nullptr;
  platform::local_input_monitor_t* input_monitor = nullptr;  // may be null
  std::uint32_t slice_count = 0;                             // 0: by the processors
  // The accept window's state of the session; empty, or null from it: none.
  std::function<std::shared_ptr<session_acceptor_t>(incoming_session_t&)> make_acceptor;
  // A backend without accept windows (an unattended machine): the start
  // message goes on without one instead of waiting to be ended.
  bool without_accept_window = false;
  // The application's answer to the start question (0 now, 1 in 4 s); empty: now.
  std::function<std::int32_t()> start_answer;
  // The 4 s of a deferred start (a test seam; 0: the 4 s).
  std::uint64_t start_deferral_us = 0;
  // The local user as the capability report names it.
  std::function<user_identity_t()> own_identity;
  // Whether an invitation token (0x60) is valid for the peer's client id;
  // empty: none is.
  std::function<bool(const base::auto_blob_t& token, std::uint32_t client_id)> invitation_valid;
  // The profile stored for an invitation token; empty: none.
  std::function<bool(const base::auto_blob_t& token, permission_profile_t& out)> invitation_profile;
  // The application's whiteboard overlay of this session; may be null.
  i_whiteboard_overlay_t* whiteboard = nullptr;
  // The remote user's pointer shown over the screens (by the peer's name
  // and the session's serial); empty or null: none.
  std::function<std::unique_ptr<i_user_pointer_overlay_t>(const base::string_t& name,
                                                          std::uint32_t serial)>
      make_pointer_overlay;
  // The session host's ticket (0xa1, its first frame); false ends the
  // session with {tqnet, 25}, and so does a 0x02 or 0x0D before an accepted
  // ticket. Empty: no ticket is asked for.
  std::function<bool(std::uint32_t session_id, const base::auto_blob_t& secret)> check_ticket;
  // The application's VPN operations: the host's VPN request (0x43) and the
  // end of a running VPN (may be empty).
  std::function<void(incoming_session_t&)> on_vpn_request;
  std::function<void()> on_vpn_stopped;
  // The display the peer watches changed: the session's serial and the
  // display's index (may be empty).
  std::function<void(std::uint32_t serial, std::uint32_t index)> display_selected;
  // In a screen-recording session instead: the frame round the recorded
  // display, in the colour and width of the recording settings (may be
  // empty).
  std::function<void(std::uint32_t serial, const recording_frame_t& frame)> recording_frame;
  // Told once the session runs and once it stopped (may be empty).
  std::function<void(incoming_session_t&)> on_started;
  std::function<void(incoming_session_t&)> on_stopped;
};

class incoming_session_t final : public base::sequenced_sink_t,
                                 public i_permission_env_t,
                                 public i_clipboard_owner_t,
                                 public i_desktop_session_t,
                                 public i_input_session_t,
                                 public i_acceptor_session_t,
                                 public i_accept_commands_t,
                                 public i_chat_sender_t,
                                 public i_recording_target_t,
                                 public i_vpn_listener_t {
 public:
  static constexpr std::uint32_t initial_flags = 0x3D;
  static constexpr std::uint32_t initial_state = 3;

  // Throws base::construct_exception_t "Couldn't accept." when no request
  // of the session host waits on the listener.
  explicit incoming_session_t(const incoming_session_deps_t& deps);
  ~incoming_session_t() override;
  incoming_session_t(const incoming_session_t&) = delete;
  incoming_session_t& operator=(const incoming_session_t&) = delete;

  std::uint32_t serial() const { return serial_; }
  std::uint64_t session_id() const { return session_id_; }
  std::uint32_t state() const { return state_.load(); }
  void set_state(std::uint32_t state) { state_.store(state); }
  std::uint32_t route() const { return route_.load(); }
  std::uint32_t flags() const { return session_flags_.load(); }
  void set_flags(std::uint32_t flags) { session_flags_.store(flags); }
  std::uint64_t duration_us() const { return static_cast<std::uint64_t>(uptime_.elapsed()); }
  bool link_flag() const { return link_flag_.load(); }
  void set_stream_allowed(bool allowed);
  // How the peer was granted the session; none (kind -1) at first.
  void set_credential(const session_credential_t& credential);
  session_credential_t credential();
  // A copy; the peer's client id is also what the permissions key on.
  incoming_facts_t facts();
  void set_facts(const incoming_facts_t& facts);
  void set_peer_id(std::uint32_t id);
  // Nothing is suppressed and no text is kept on this side.
  bool options_suppressed() const { return false; }
  base::string_t session_text() const { return base::string_t(); }
  // The cipher text and identity hex of the last 0x10.
  base::string_t encryption_text();

  ipc_endpoint_t& ipc() { return ipc_; }
  packet_channel_t& channel() { return channel_; }
  incoming_permissions_t& permissions() { return perms_; }
  idle_disconnect_t& idle() { return idle_; }

  // Sends the result to the session host once, then closes; later calls
  // do nothing.
  void end_session(const result_t& result);
  bool end_sent();
  bool closed();
  // Input from the peer.
  void on_user_activity() { idle_.activity(); }

  // A pointer event of the local system for the peer's pointer feature;
  // kept until the feature exists.
  struct pending_pointer_t {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint32_t peer_id = 0;
  };
  void deliver_pointer_event(std::uint64_t a, std::uint64_t b);
  // The events kept so far, for the start to hand to the new feature.
  std::vector<pending_pointer_t> take_pending_pointer_events();
  // Under pointer_mutex_: hands the kept events, in order, to the pointer
  // feature (once it exists).
  void hand_pending_pointer_events_locked();

  // The holder local-state changes of this session go to: the
  // application's, or after install_null_state_holder (a session without
  // the desktop) one that changes nothing.
  state_holder_t* state_holder();
  void install_null_state_holder();

  // Packets to the session host (over the IPC endpoint).
  void send_action_text(const base::string_t& text);
  void request_action_4();
  bool action4_requested() const { return action4_requested_.load(); }
  void send_process_value(std::int32_t value);
  void send_blank_peer_info() { send_peer_info(false); }
  void send_flagged_peer_info() { send_peer_info(true); }
  void send_vpn_notice(bool on);
  // A message of the in-app message system: a bandwidth limit for the host.
  void on_message_data(const base::string_t& text);
  // Packets to the peer (over the session channel).
  void send_kind12_notice();
  void send_kind13_notice();
  void send_kind7_notice();
  void send_chat_text(const base::string_t& text);
  // The system information for the peer (queue 6): filled only while
  // permission 14 is active, else empty and marked not permitted. Runs
  // one at a time; the feature request that asks for it gives it a thread.
  void send_system_info();

  // Levels 0 to 63; above is an error and ignored.
  void set_audio_bitrate_level(std::uint32_t level);
  void set_audio_bitrate_auto();
  bool uses_alternative_audio() const { return (flags() & 0x100) != 0; }
  bool has_audio_sender();
  // The peer asked for its decoder to start over: the sender sends the
  // stream's start (0x43 kind 2) with its next generation.
  void restart_audio_stream();
  bool has_clipboard_channel();
  // The peer's file offer the accept window shows; 0 when none.
  std::uint64_t clipboard_transfer();

  // Local input, blocked for this session at most once. Both give whether
  // they changed it.
  bool block_local_input();
  bool block_local_input_privacy();
  bool unblock_local_input();
  bool input_blocked();

  // The start's part: handlers of 0x05 and 0x11, the link-item queue, the
  // idle timer. On the control thread.
  void register_start_handlers();
  // Whether to record from the start, and where: 0x0f to the session host.
  void send_recording_auto_start();
  void start_timers();
  // Stops what runs on the dispatcher; on the control thread, before
  // destruction.
  void stop();

  // A packet handler that runs `member` on the control thread, where the
  // start, the permissions and the features are changed (the endpoint's
  // handlers run on workers).
  template <class packet_class_t,
            void (incoming_session_t::*member)(const base::auto_acquire_t<packet_class_t>&)>
  void on_control(const base::auto_acquire_t<packet_class_t>& packet) {
    loop_.post(base::ret_method_t<void>([this, packet] { (this->*member)(packet); }), this);
  }

  // The start: the service's decision (0x0D), the components by the
  // session flags, the start itself. On the control thread.
  void on_decision(const base::auto_acquire_t<session_credential_packet_t>& packet);
  void build_components();
  void start();
  bool started();
  // The screen and input side the session built; null with the features
  // given from outside.
  incoming_screen_t* screen() { return screen_.get(); }
  desktop_component_t* desktop();
  // The pointer feature's pointer on the whiteboard overlay (dropped
  // without the whiteboard permission). On the control thread.
  void whiteboard_pointer(const base::point_t& at);
  // The application's "tq.image.mac_retina" for the desktop's displays.
  void set_retina(bool backing_pixels);
  // Privacy mode on: the desktop's privacy, local input blocked once.
  bool enable_privacy();
  std::shared_ptr<session_acceptor_t> acceptor();
  // The once-per-second tick: the accept window's refresh.
  void on_tick();

  // The session host's ticket, before anything else.
  void on_ticket(const base::auto_acquire_t<session_ticket_packet_t>& packet);
  bool ticket_accepted() const { return ticket_accepted_.load(); }
  // The service's number of this session, from its accepted ticket; 0
  // before one (the service numbers its sessions from 1).
  std::uint32_t service_session_id() const { return service_session_id_.load(); }
  // The session host's start message (0x02) and permission updates (0x2C).
  void on_session_info(const base::auto_acquire_t<session_start_packet_t>& packet);
  void request_permissions();
  void on_permissions_update(const base::auto_acquire_t<session_permissions_packet_t>& packet);
  // The profile choice, the capability set and 0x0c to the session host.
  void report_capabilities();
  // The session host's other packets.
  void on_vpn_state(const base::auto_acquire_t<vpn_packet_44_t>& packet);
  void on_vpn_address(const base::auto_acquire_t<vpn_address_packet_t>& packet);
  void on_action(const base::auto_acquire_t<session_action_packet_t>& packet);
  void on_invitation_check(const base::auto_acquire_t<invitation_check_packet_t>& packet);
  void on_text_map(const base::auto_acquire_t<text_map_packet_t>& packet);
  void on_screen_state(const base::auto_acquire_t<session_packet_4e_t>& packet);
  void on_screen_recording(const base::auto_acquire_t<screen_recording_packet_t>& packet);
  // The peer's packets on the session channel.
  void on_feature_request(const base::auto_acquire_t<session_option_packet_t>& packet);
  void on_file_transfer(const base::auto_acquire_t<file_transfer_packet_29_t>& packet);
  void on_chat(const base::auto_acquire_t<session_packet_1b_t>& packet);
  void on_peer_value(const base::auto_acquire_t<session_packet_14_b_t>& packet);
  void on_display_choice(const base::auto_acquire_t<session_packet_09_t>& packet);
  void on_stroke_start(const base::auto_acquire_t<whiteboard_stroke_start_packet_t>& packet);
  void on_stroke_end(const base::auto_acquire_t<whiteboard_stroke_end_packet_t>& packet);
  void on_whiteboard_tool(const base::auto_acquire_t<whiteboard_tool_packet_t>& packet);
  vpn_state_t vpn_state();

  // The link packets' handlers.
  void on_session_result(const base::auto_acquire_t<session_result_packet_t>& packet);
  void on_peer_connection(const base::auto_acquire_t<peer_connection_packet_t>& packet);
  void on_link_stats(const base::auto_acquire_t<link_stats_packet_t>& packet);
  void on_link_state(const base::auto_acquire_t<link_state_packet_t>& packet);
  void on_process_quit(const base::auto_acquire_t<process_quit_packet_t>& packet);
  // From the peer: 0x15 asks for the privacy background.
  void on_privacy_background(const base::auto_acquire_t<thumbnail_packet_t>& packet);

  // base::sequenced_sink_t: the 0x05 packets in sequence order.
  void deliver(base::sequenced_queue_t* queue, const base::sequenced_item_ref_t& item) override;
  void generation_done(base::sequenced_queue_t*, std::uint8_t) override {}
  bool accept_reset(base::sequenced_queue_t*) override { return false; }
  void backlog_changed() override {}

  // i_permission_env_t
  std::uint32_t session_flags() override { return flags(); }
  std::uint32_t session_state() override { return state(); }
  bool platform_supports(std::uint32_t permission) override;
  bool block_input_supported() override { return block_input_supported_; }
  bool audio_mode_accepted(std::uint32_t mode) override;
  std::uint32_t peer_id() override;
  std::int32_t credential_kind() override;
  void report_to_peer(const permission_notice_packet_t& packet) override;
  void report_to_host(const session_permissions_packet_t& packet) override;
  void input_active_changed(bool active) override;
  void pointer_allowed_changed(bool allowed) override;
  void apply_audio(bool enable) override;
  void update_clipboard(const permission_profile_t& profile, bool clipboard, bool files) override;
  void set_clipboard_files_mode(bool files) override;
  void privacy_off() override;
  void unblock_input() override;
  void profile_changed(const permission_profile_t& profile,
                       const changeability_t& changeability) override;

  // i_clipboard_owner_t
  void on_text_received() override {}
  void on_files_offered(std::uint64_t offer_id) override;
  void on_paste_progress(std::uint32_t, std::uint64_t) override {}

  // i_desktop_session_t
  void on_stream_suspended(bool suspended) override;
  void on_display_selected(std::uint32_t index, const base::rect_t& area) override;

  // i_input_session_t
  void record_remote_input() override { on_user_activity(); }
  bool local_user_idle() override;
  bool secure_attention_allowed() override;
  bool may_modify_forbidden_windows() override;
  std::optional<screen_point_t> capture_origin() override;
  std::optional<std::pair<float, float>> image_scale() override { return std::nullopt; }
  std::unique_ptr<i_user_pointer_overlay_t> make_user_pointer_overlay() override;
  void pointer_moved(const screen_point_t& point) override {
    whiteboard_pointer(base::point_t{point.x, point.y});
  }

  // i_acceptor_session_t
  user_identity_t own_identity() override;
  user_identity_t remote_identity() override { return facts().peer_user; }
  std::uint32_t session_type() override { return flags(); }
  std::int64_t elapsed_us() override { return uptime_.elapsed(); }
  base::string_t first_vpn_address() override;
  base::string_t second_vpn_address() override;
  // The local user's lines go to the peer as typed (0x1b).
  i_chat_sender_t* chat_sender() override { return this; }
  void* extra() override { return nullptr; }
  i_accept_commands_t* accept_commands() override { return this; }

  // i_accept_commands_t: the accept window's commands (its main thread).
  void accept() override;
  void close(const result_t& result) override;
  void mark_closed_by_user() override;
  void switch_sides() override { request_action_4(); }
  void accept_files() override;
  void set_permission(std::uint32_t permission, bool on) override;
  bool permission_allowed(std::uint32_t permission) override;
  void select_profile(const base::string_t& name) override;
  std::uint32_t session_kind() override { return flags(); }

  // i_chat_sender_t
  void send(const base::string_t& text) override { send_chat_text(text); }

  // i_recording_target_t
  void stop_stream() override;
  std::uint32_t refresh_displays() override;
  void answer_displays(std::uint32_t position) override;
  bool to_session_audio(std::uint8_t kind) override;
  void start_audio() override;
  void select_window(std::uint64_t id) override;
  void select_display_area(std::uint32_t index, const base::rect_t& area) override;
  void select_display(std::uint32_t index) override;

  // i_vpn_listener_t
  void vpn_started(std::uint8_t remote_family) override;
  void vpn_stopped() override;

 private:
  class idle_timer_t final : public i_idle_timer_t {
   public:
    void start(std::uint64_t microseconds) override {
      timer.start(fixed_us != 0 ? fixed_us : microseconds);
    }
    void cancel() override { timer.cancel(); }
    base::waitable_timer_t timer;
    // Replaces every duration when set (a test seam).
    std::uint64_t fixed_us = 0;
  };

  class start_env_t;
  class feature_target_t;
  class privacy_env_t;

  void register_handlers();
  // The session host's link went away: nothing more can be sent, the session closes.
  void on_link_closed();
  void close();
  // The start steps after the desktop's.
  void start_rest(bool stream_allowed);
  // The clipboard and audio as the permissions give them at the start.
  void apply_start_permissions();
  void stop_features();
  // The stream gate: stream_allowed_ and not the link flag. Under feature_mutex_.
  void apply_stream_gate();
  // Every permission of the profile applied again, then reported.
  void reevaluate_permissions();
  // False (and the session ends) while a ticket is asked for and none was accepted.
  bool ticket_holds(const char* what);
  void send_peer_info(bool flagged);
  // Kind 12 announces, kind 13 withdraws; each only after the other.
  void switch_kind12_notice(bool announce);
  bool switch_local_input_block(bool block, bool privacy = false);

  base::logger_t logger_;
  incoming_session_deps_t deps_;
  std::atomic<std::uint32_t> session_flags_{initial_flags};
  base::stopwatch_t uptime_;
  std::atomic<std::uint32_t> state_{initial_state};
  std::atomic<std::uint32_t> route_{0};
  std::uint32_t serial_;
  std::uint64_t session_id_;
  ipc_endpoint_t ipc_;
  ipc_packet_link_t ipc_link_;
  packet_channel_t channel_;
  std::mutex end_mutex_;
  bool end_sent_ = false;
  std::mutex close_mutex_;
  bool closed_ = false;
  std::mutex feature_mutex_;
  base::sequenced_queue_t link_items_;
  bool block_input_supported_;
  bool stream_allowed_ = false;                             // under feature_mutex_
  std::unique_ptr<audio_sender_t> audio_sender_;            // under feature_mutex_
  std::unique_ptr<clipboard_channel_t> clipboard_channel_;  // under feature_mutex_
  std::uint64_t clipboard_transfer_ = 0;                    // under the permissions' mutex
  bool input_blocked_ = false;                              // under the permissions' mutex
  bool kind12_announced_ = false;                           // under the permissions' mutex
  std::atomic<bool> action4_requested_{false};
  std::atomic<bool> link_flag_{false};
  std::mutex facts_mutex_;
  incoming_facts_t facts_;           // under facts_mutex_
  session_credential_t credential_;  // under facts_mutex_
  incoming_permissions_t perms_;
  std::mutex pointer_mutex_;
  std::vector<pending_pointer_t> pending_pointer_;  // under pointer_mutex_
  std::mutex state_holder_mutex_;
  std::unique_ptr<null_state_holder_t> state_holder_;  // under state_holder_mutex_
  std::mutex sysinfo_mutex_;
  std::mutex encryption_mutex_;
  base::string_t encryption_text_;
  base::msg_loop_handle_t loop_;
  idle_timer_t idle_timer_;
  idle_disconnect_t idle_;
  base::wait_handler_t idle_handler_;
  privacy_background_t privacy_background_;
  std::mutex acceptor_mutex_;
  std::shared_ptr<session_acceptor_t> acceptor_;  // under acceptor_mutex_
  std::mutex vpn_mutex_;
  vpn_state_t vpn_;           // under vpn_mutex_
  privacy_switch_t privacy_;  // under the permissions' mutex
  std::uint8_t whiteboard_tool_ = 0;
  std::unique_ptr<whiteboard_router_t> whiteboard_;
  std::atomic<bool> session_info_seen_{false};
  std::atomic<bool> ticket_seen_{false};
  std::atomic<bool> ticket_accepted_{false};
  std::atomic<std::uint32_t> service_session_id_{0};
  std::atomic<bool> started_{false};
  std::atomic<bool> stopped_{false};
  base::periodic_timer_t tick_timer_;
  idle_timer_t deferral_timer_;
  base::wait_handler_t deferral_handler_;
  std::unique_ptr<start_env_t> start_env_;
  std::unique_ptr<session_start_t> start_;
  std::unique_ptr<feature_target_t> feature_target_;
  std::unique_ptr<feature_request_handler_t> feature_requests_;
  std::unique_ptr<privacy_env_t> privacy_env_;
  // Last: the desktop's encoder and the input features stop before the
  // channel and the endpoint go.
  std::unique_ptr<incoming_screen_t> screen_;
  // Hears channel 104 once per session start: its text is the bandwidth limit.
  class settings_listener_t final : public message_listener_t {
   public:
    explicit settings_listener_t(incoming_session_t& session) : session_(session) {}
    void on_message(const app_message_t& message) override;
    void on_message_removed(std::uint32_t) override {}
    void on_no_message(std::uint32_t) override {}
    void on_message_unavailable(std::uint32_t) override {}

   private:
    incoming_session_t& session_;
  };
  settings_listener_t settings_listener_{*this};
};

}  // namespace app
