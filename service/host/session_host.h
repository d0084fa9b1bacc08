#pragma once
// One session whose network end the service holds. The host is no actor of
// its own: it lives on the stack of the service fiber that serves the
// request, runs there (the run returns when the session is over) and gets
// everything as messages of that fiber. Its session id is the fiber's id.
// Every waiting loop hands what it does not wait for to
// handle_common_message, which knows what ends or disturbs a session at any
// time; false from it means the session is over.

#include <cstdint>
#include <memory>

#include "base/error/result.h"
#include "base/logging/logger.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "base/time/clock.h"
#include "fiber/fiber.h"
#include "fiber/message_queue.h"
#include "fiber/retry_timer.h"
#include "fiber/timer.h"
#include "protocol/records/capabilities.h"
#include "protocol/records/session_credential.h"
#include "protocol/records/string_map.h"
#include "protocol/records/user_identity.h"
#include "protocol/session/action_packets.h"
#include "service/host/host_links.h"
#include "service/host/host_messages.h"
#include "service/host/session_kind.h"

namespace config {
class config_provider_t;
}

namespace app {

class i_host_services_t;
class i_session_process_env_t;
class i_session_steps_t;
class i_machine_restart_t;
class i_switch_env_t;
class session_recorder_t;
class i_session_feature_t;
class i_tcp_tunnels_t;

// What the session loop hands to the common step while a session runs.
struct session_loop_env_t {
  config::config_provider_t* provider = nullptr;
  user_identity_t peer_identity;
  // The session process may be replaced.
  bool incoming = false;
  std::uint32_t uid = 0;
  // The machine's side of a remote restart; null: every restart is refused.
  i_machine_restart_t* machine = nullptr;
  // What a switch of sides needs of the run; null: no switch here (the
  // frontend's request is given up, the peer's goes unanswered).
  i_switch_env_t* switch_env = nullptr;
  // Null: this session is not recorded.
  session_recorder_t* recorder = nullptr;
  // Numbers the block-limit reports to the session process; a new process
  // link (a switch of sides) starts again at 0.
  std::uint8_t block_reports = 0;
  // The session's TCP tunnels and VPN; null: this run has none.
  i_tcp_tunnels_t* tunnels = nullptr;
  i_session_feature_t* vpn = nullptr;
};

// A session's request as the host is built from it.
struct host_request_t {
  std::uint32_t session_type = 0;
  std::uint32_t request_flags = 0;
  base::string_t request_id;
  string_map_t peer_text_map;
  string_map_t process_text_map;
};

// What the admission hands to the incoming run besides the links.
struct incoming_request_t {
  i_peer_link_t* peer = nullptr;
  // The link to the session process-to-be (connected by the process start).
  i_process_link_t* process = nullptr;
  // As the request states it; only what the relay vouches for is verified.
  user_identity_t peer_identity;
  std::uint32_t peer_version = 0;
  capabilities_t peer_capabilities;
  // The request is a support request and the service's policy admitted it.
  bool admitted_support = false;
  // Its permit here names the peer the relay vouches for.
  bool permitted_support = false;
};

// The relay's part in waking an offline peer.
class i_peer_waker_t {
 public:
  virtual ~i_peer_waker_t() = default;
  virtual result_t wake(std::uint32_t client_id) = 0;
  // A failed question counts as offline.
  virtual bool online(std::uint32_t client_id) = 0;
};

// What the service hands to an outgoing run (kinds 2 and 4).
struct outgoing_request_t {
  // Not connected yet; the run connects it.
  i_outgoing_peer_link_t* peer = nullptr;
  // The frontend's IPC link.
  i_process_link_t* process = nullptr;
  tqnet::net_address_t target;
  // The frontend's identity, shown to the peer.
  user_identity_t identity;
  bool direct = true;
  // Never logged.
  base::auto_blob_t account_token;
  // The frontend's user as the kernel vouches for it.
  std::uint32_t frontend_uid = 0;
  // Null: an offline peer is not woken.
  i_peer_waker_t* waker = nullptr;
};

// What the frontend's ready answer (0x04) says.
struct frontend_ready_t {
  bool record = false;
  base::string_t recording_folder;
};

class session_host_t {
 public:
  static constexpr std::uint32_t session_timer_ms = 55000;
  static constexpr std::int32_t process_role = 2;   // backend
  static constexpr std::int32_t frontend_role = 3;  // the user's frontend
  static constexpr std::int32_t control_role = 4;
  static constexpr std::uint32_t request_support = 1;

  // On the fiber that will run it (its timers bind to that fiber).
  session_host_t(i_host_services_t& services, i_session_steps_t& steps,
                 const host_request_t& request);
  ~session_host_t();
  session_host_t(const session_host_t&) = delete;
  session_host_t& operator=(const session_host_t&) = delete;

  // The links of the run; both outlive it. A run calls this first.
  void bind(std::int32_t kind, i_peer_link_t* peer, i_process_link_t* process);
  // The packet types each link decodes for this kind; the peer link's 0x28
  // and 0x29 only with `file_transfer`.
  void register_packet_types(bool file_transfer);
  // The peer link's file-transfer packets (0x28, 0x29) decoded or not.
  void set_file_transfer_decoding(bool decoded);

  // Running means a run took a fiber; the session id is its id.
  bool running() const { return fiber_ != nullptr; }
  std::uint32_t session_id() const;
  fiber::fiber_t* fiber() const { return fiber_; }
  std::int32_t kind() const { return kind_; }
  std::uint32_t session_type() const { return session_type_; }
  std::int32_t session_uid() const { return session_uid_; }
  void set_session_uid(std::int32_t uid) { session_uid_ = uid; }
  bool is_support_request() const { return (request_flags_ & request_support) != 0; }
  std::uint32_t request_flags() const { return request_flags_; }
  const base::string_t& request_id() const { return request_id_; }

  // The incoming run: binds the links, decides, runs the dialogue, reports
  // the outcome to the peer and, once accepted, starts the session. Gives
  // the outcome for the peer's login back-off; `uid` gets the session user.
  std::uint32_t run_incoming(const incoming_request_t& request, std::uint32_t& uid);

  // The outgoing run: connects, relays the dialogue between the peer and
  // the frontend, then runs the session loop as the controlling side.
  void run_outgoing(const outgoing_request_t& request);
  // Kind 4: only the peer's identity and capabilities for the frontend.
  void run_peer_information(const outgoing_request_t& request);
  // Kind 3: plays the recording the frontend opened and handed over
  // (`descriptor`, owned from here on; `name` only for the logs).
  void run_playback(i_process_link_t* process, int descriptor, const base::string_t& name);
  void play_file(int descriptor, const base::string_t& name);
  // Connect results.
  enum connect_result_t : std::uint32_t {
    connect_done = 0,
    connect_failed = 1,
    connect_offline = 2
  };
  static constexpr std::uint32_t mode_session = 1;
  static constexpr std::uint32_t mode_peer_information = 2;
  static constexpr std::uint32_t connect_ms = 60000;
  static constexpr std::uint32_t hello_ms = 57500;
  static constexpr std::uint32_t dialogue_ms = 600000;
  std::uint32_t connect_to_peer(const outgoing_request_t& request, std::uint32_t mode,
                                std::uint32_t* offline_code);
  // After an offline report: wakes the peer when the frontend asks (0x53)
  // and connects again once it is online; true when connected.
  bool wake_peer_and_retry(const outgoing_request_t& request, std::uint32_t client_id);
  bool authenticate_to_peer();
  void send_peer_information(std::uint32_t version, const capabilities_t& capabilities,
                             const tqnet::connection_flags_t& flags,
                             const tqnet::feature_word_t& feature_word,
                             const user_identity_t& identity, std::uint64_t value);
  // True on the frontend's 0x04 (or an empty receive); false when the
  // common step ended the session meanwhile.
  bool wait_frontend_ready(frontend_ready_t& ready);
  // The user's account token to the peer's connection, once per distinct
  // value (`forced`: even when it was sent before); an empty one only after a
  // non-empty one went. Never logged.
  void send_account_token(const base::auto_blob_t& token, bool forced);

  // --- the common message step and what it shares ---
  bool handle_common_message(const fiber::msg_ref_t& msg, bool keep_unhandled,
                             session_loop_env_t* env);
  void end_session(const result_t& reason);
  void on_permissions_packet(const session_permissions_packet_t& packet);
  void forward_action_text(const base::string_t& text);
  void apply_rate_limit(std::uint32_t rate, std::uint32_t hold_seconds, bool force);
  // A send_packet_msg_t taken by a loop: to the session process for the
  // recording kind, to peer queue 3 for every other.
  void route_send_packet(const send_packet_msg_t& msg);
  // The session clock starts once, when the session starts.
  void start_session_clock();

  // --- posts from other fibers of the service ---
  void post_forward(const envelope_ref_t& envelope);
  void post_send_packet(const base::auto_acquire_t<tqnet::packet_t>& packet);
  // Posted only when the session's permissions allow clipboard text (files).
  bool post_clipboard_text(const base::auto_acquire_t<tqnet::packet_t>& packet);
  bool post_clipboard_files(const base::auto_acquire_t<tqnet::packet_t>& packet);

  // --- what the session host offers the session ---
  void send_state(std::uint32_t value);
  // The recorder of this session in `folder`, for the session user, with
  // both identities, telling its state to both sides through send_state;
  // null (logged) when the folder cannot be made. `record`: from the start,
  // else it waits for start().
  std::unique_ptr<session_recorder_t> start_session_recording(const base::string_t& folder,
                                                              bool incoming, bool record = true);
  bool run_script(const base::string_t& script, bool in_service, std::uint32_t option);
  // The script the frontend started for run_script.
  void set_script_process(const base::upid_t& process) {
    script_process_ = process;
    script_of_frontend_ = true;
  }
  // Ends the script; one the frontend named only when it runs as the
  // session's user (the frontend could name any process).
  bool stop_script();

  // --- members the runs and their steps share ---
  base::logger_t& log() { return log_; }
  i_host_services_t& services() { return services_; }
  i_session_steps_t& steps() { return steps_; }
  i_peer_link_t* peer() const { return peer_; }
  i_process_link_t* process() const { return process_; }
  fiber::timer_t& session_timer() { return session_timer_; }
  fiber::timer_t& dialogue_timer() { return dialogue_timer_; }
  fiber::retry_timer_t& rate_timer() { return rate_timer_; }
  fiber::retry_timer_t& two_factor_timer() { return two_factor_timer_; }
  // The start, dialogue and two-factor timers: none runs once a session is up.
  void stop_timers() {
    session_timer_.stop();
    dialogue_timer_.stop();
    two_factor_timer_.stop();
  }
  fiber::message_queue_t& pending_messages() { return pending_messages_; }
  std::uint32_t peer_version() const { return peer_version_; }
  void set_peer_version(std::uint32_t version) { peer_version_ = version; }
  const capabilities_t& local_capabilities() const { return local_capabilities_; }
  void set_local_capabilities(const capabilities_t& c) { local_capabilities_ = c; }
  capabilities_t& peer_capabilities() { return peer_capabilities_; }
  user_identity_t& peer_identity() { return peer_identity_; }
  // The peer's identity as the relay (or the pinned certificate) vouches:
  // its id and alias replace what the peer claimed.
  void vouch_peer_identity();
  // The peer's client id as the relay vouches for it; 0 when it does not.
  std::uint32_t verified_peer_id() const {
    return (peer_identity_.flags & user_identity_t::flag_verified) ? peer_identity_.client_id : 0;
  }
  user_identity_t& local_identity() { return local_identity_; }
  const result_t& end_reason() const { return end_reason_; }
  void set_end_reason(const result_t& reason) { end_reason_ = reason; }
  session_credential_t& credential() { return credential_; }
  bool control_sent() const { return control_sent_; }
  void set_control_sent() { control_sent_ = true; }
  // The peer was told the end reason (it is told once).
  bool end_sent() const { return end_sent_; }
  // How this run starts and reaches its session process; null: it cannot.
  i_session_process_env_t* process_env() const { return process_env_; }
  void set_process_env(i_session_process_env_t* env) { process_env_ = env; }
  bool restarting() const { return restarting_; }
  void set_restarting(bool on) { restarting_ = on; }
  std::uint32_t clipboard_bits() const { return clipboard_bits_; }
  void set_clipboard_bits(std::uint32_t bits) { clipboard_bits_ = bits; }
  bool switched_in() const { return switched_in_; }
  // This machine became the controlled side of a switched session.
  void set_switched_in(bool on) { switched_in_ = on; }
  bool sides_switched() const { return sides_switched_; }
  // This machine became the controlling side of a switched session.
  void set_sides_switched(bool on) { sides_switched_ = on; }
  const base::auto_acquire_t<session_permissions_packet_t>& requested_permissions() const {
    return requested_permissions_;
  }
  void set_requested_permissions(const base::auto_acquire_t<session_permissions_packet_t>& p) {
    requested_permissions_ = p;
  }
  std::uint32_t rate() const { return rate_; }
  std::uint32_t rate_hold() const { return rate_hold_; }
  string_map_t& peer_text_map() { return peer_text_map_; }
  string_map_t& process_text_map() { return process_text_map_; }
  std::uint32_t console_uid() const { return console_uid_; }
  bool no_console_user() const { return no_console_user_; }
  const base::string_t& console_user_name() const { return console_user_name_; }
  // A new console user took over (a replaced session process): later
  // replacements wait for a change from this one.
  void console_user_changed(std::uint32_t uid);

  // Test seam: the session clock's elapsed seconds.
  void set_session_seconds_for_test(std::uint32_t seconds) { test_seconds_ = seconds; }

 private:
  bool post(const fiber::msg_ref_t& msg);
  bool clipboard_allowed(std::uint64_t permission, std::uint32_t bit) const;
  std::uint32_t session_seconds() const;
  void apply_rate_now();
  void to_process(const tqnet::packet_t& packet);
  void result_to_process(const result_t& result);
  bool replace_after_result(const result_t& reason, session_loop_env_t* env);
  std::uint32_t choose_session_user();
  void build_local_identity(std::uint32_t uid);
  bool volatile_token_stored() const;
  void send_hello();
  void start_accepted_session(std::uint32_t outcome, bool process_runs);

  base::logger_t log_;
  i_host_services_t& services_;
  i_session_steps_t& steps_;
  std::int32_t kind_ = session_kind_none;
  std::uint32_t session_type_;
  std::int32_t session_uid_ = -1;
  fiber::fiber_t* fiber_ = nullptr;
  fiber::timer_t session_timer_;
  fiber::timer_t dialogue_timer_;
  fiber::retry_timer_t rate_timer_;
  fiber::retry_timer_t two_factor_timer_;
  fiber::message_queue_t pending_messages_;
  std::uint32_t peer_version_ = 0;
  i_process_link_t* process_ = nullptr;
  i_peer_link_t* peer_ = nullptr;
  i_outgoing_peer_link_t* outgoing_peer_ = nullptr;
  bool restarting_ = false;
  std::uint32_t clipboard_bits_ = 0;
  bool sides_switched_ = false;
  capabilities_t local_capabilities_;
  capabilities_t peer_capabilities_;
  user_identity_t peer_identity_;
  user_identity_t local_identity_;
  base::auto_blob_t account_token_;
  result_t end_reason_ = result_t::from_category_code(0, 0);
  session_credential_t credential_;
  bool control_sent_ = false;
  bool end_sent_ = false;
  i_session_process_env_t* process_env_ = nullptr;
  bool no_console_user_ = false;
  std::uint32_t console_uid_ = 0;
  base::string_t console_user_name_;
  base::auto_acquire_t<session_permissions_packet_t> requested_permissions_;
  bool switched_in_ = false;
  base::upid_t script_process_;
  bool script_of_frontend_ = false;
  std::uint32_t rate_ = 0;
  std::uint32_t rate_hold_ = 0;
  base::stopwatch_t session_clock_;
  bool session_clock_started_ = false;
  std::uint32_t test_seconds_ = UINT32_MAX;
  std::uint32_t request_flags_;
  base::string_t request_id_;
  string_map_t process_text_map_;
  string_map_t peer_text_map_;
};

}  // namespace app
