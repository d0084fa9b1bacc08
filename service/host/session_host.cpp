/*
 * Holds the state of one session between a peer link and a session process link, and decides what
 * each message means for it. bind sets the links and the fiber, register_packet_types then opens
 * the links for the packets of that kind, and the waiting loops pass messages to
 * handle_common_message. That step relays between the two sides, agrees on send rates, and either
 * has the session process replaced or ends the session through end_session. Other fibers do not
 * push to the links themselves: the post methods queue a message on the session's fiber.
 */
#include "service/host/session_host.h"

#include <array>
#include <optional>

#include "fiber/core_msgs.h"
#include "platform/process_info.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/peer/desktop_packets.h"
#include "protocol/records/permission.h"
#include "protocol/records/session_type.h"
#include "protocol/service/capability_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/service/registration_sets.h"
#include "protocol/service/role_packets.h"
#include "protocol/session/setup_packets.h"
#include "relay/socket/nyx_socket.h"
#include "service/host/host_services.h"
#include "service/host/local_capabilities.h"
#include "service/host/session_recorder.h"
#include "service/host/session_steps.h"

namespace app {

namespace {

using close_msg_t = tqnet::packet_endpoint_t::close_msg_t;
using error_msg_t = tqnet::nyx_socket_t::error_msg_t;
using offline_msg_t = tqnet::nyx_socket_t::offline_msg_t;
using timer_expired_t = fiber::timer_t::expired_t;
using retry_expired_t = fiber::retry_timer_t::expired_t;

// Everything pushed to the peer here goes on this queue, except the state packet of send_state,
// which uses queue 1.
constexpr std::uint32_t queue_session = 3;
constexpr std::uint8_t event_process_replaced = 2;

// The peer link's types of every live kind; 0x06 also arrives raw.
constexpr std::array<std::uint8_t, 17> peer_ids{0x00, 0x01, 0x02, 0x03, 0x04, 0x05,
                                                0x06, 0x18, 0x1a, 0x1f, 0x20, 0x4a,
                                                0x4b, 0x4d, 0x4f, 0x50, 0x32};
constexpr std::uint8_t peer_raw_id = 0x06;
constexpr std::uint8_t peer_outgoing_only_id = 0x32;
constexpr std::array<std::uint8_t, 2> file_transfer_ids{0x28, 0x29};

template <class P, class... A>
base::auto_acquire_t<tqnet::packet_t> make_packet(A&&... args) {
  return base::auto_acquire_t<tqnet::packet_t>(new P(std::forward<A>(args)...));
}

}  // namespace

session_host_t::session_host_t(i_host_services_t& services, i_session_steps_t& steps,
                               const host_request_t& request)
    : log_("session_host"),
      services_(services),
      steps_(steps),
      session_type_(request.session_type),
      request_flags_(request.request_flags),
      request_id_(request.request_id),
      process_text_map_(request.process_text_map),
      peer_text_map_(request.peer_text_map) {
  console_user_name_ = services_.console_user_name();
  // An empty name is the only sign that nobody is at the console.
  no_console_user_ = console_user_name_.empty();
  console_uid_ = services_.console_uid();
  local_capabilities_ = local_capabilities_from_settings(services_.provider());
  log_.info("Session host for %s", session_type_text(session_type_).c_str());
}

session_host_t::~session_host_t() = default;

void session_host_t::console_user_changed(std::uint32_t uid) {
  console_uid_ = uid;
  console_user_name_ = services_.console_user_name();
  // Coming from "no console user", the change itself clears the flag, whatever the new name is.
  // Otherwise the flag follows the name, so an empty one sets it.
  if (no_console_user_) {
    no_console_user_ = false;
  } else {
    no_console_user_ = console_user_name_.empty();
  }
}

// Must run on the fiber that serves the session, because the current fiber becomes the target of
// all posts. Until then session_id gives 0 and post refuses every message.
void session_host_t::bind(std::int32_t kind, i_peer_link_t* peer, i_process_link_t* process) {
  kind_ = kind;
  fiber_ = fiber::current();
  peer_ = peer;
  process_ = process;
}

std::uint32_t session_host_t::session_id() const { return fiber_ ? fiber_->id() : 0; }

// Needs bind first, since the kind and the two links decide what is registered. Either link may be
// null and is then passed over.
void session_host_t::register_packet_types(bool file_transfer) {
  const bool playback = kind_ == session_kind_playback;
  if (process_ != nullptr) {
    const registration_set_t set =
        playback ? registration_set_t::playback_session : registration_set_t::session_process;
    auto add = [this](std::uint8_t id) {
      const service_packet_type_t* type =
          find_service_packet_type(service_link_t::session_process, id);
      // An id that has no entry in the table for this link is skipped without a log line.
      if (type != nullptr) process_->add_packet_type(*type);
    };
    for (const std::uint8_t id : registration_ids(set)) add(id);
    if (!playback && kind_ == session_kind_recording) add(screen_recording_id);
  }
  // A playback gets its packets from the process link alone, so no peer types are added even if a
  // peer link is bound.
  if (peer_ == nullptr || playback) return;
  auto add_peer = [this](std::uint8_t id) {
    const service_packet_type_t* type =
        find_service_packet_type(service_link_t::peer_connection, id);
    if (type != nullptr) peer_->add_packet_type(*type, id == peer_raw_id);
  };
  for (const std::uint8_t id : peer_ids) {
    if (id == peer_outgoing_only_id) continue;  // when an outgoing link is set up
    add_peer(id);
  }
  if (file_transfer) {
    for (const std::uint8_t id : file_transfer_ids) add_peer(id);
  }
}

void session_host_t::set_file_transfer_decoding(bool decoded) {
  if (peer_ == nullptr) return;
  for (const std::uint8_t id : file_transfer_ids) {
    if (!decoded) {
      peer_->remove_packet_type(id);
      continue;
    }
    const service_packet_type_t* type =
        find_service_packet_type(service_link_t::peer_connection, id);
    if (type != nullptr) peer_->add_packet_type(*type, false);
  }
}

// --- the common step ------------------------------------------------------

void session_host_t::to_process(const tqnet::packet_t& packet) {
  // Without a process link the packet is logged and dropped, so callers need not test process_
  // before they report something.
  if (process_ == nullptr) {
    log_.warning("no session process link for packet 0x%02x", unsigned{packet.id()});
    return;
  }
  process_->send(packet);
}

void session_host_t::result_to_process(const result_t& result) {
  to_process(session_result_packet_t(result));
}

// The branches are tried in order: quit, timers, link events, then packets by their source. The
// first match consumes the message. True means the caller's loop goes on, also after a failure
// that was repaired by a new session process.
bool session_host_t::handle_common_message(const fiber::msg_ref_t& msg, bool keep_unhandled,
                                           session_loop_env_t* env) {
  // An empty receive counts as handled, so a loop simply waits again.
  if (!msg) return true;
  // Either link can be missing, for example before the process is connected. The endpoint checks
  // below then skip that link's events.
  const tqnet::packet_endpoint_t* process_end = process_ ? process_->endpoint() : nullptr;
  const tqnet::packet_endpoint_t* peer_end = peer_ ? peer_->endpoint() : nullptr;
  const void* process_source = process_ ? process_->source() : nullptr;
  const void* peer_source = peer_ ? peer_->source() : nullptr;

  if (fiber::msg_cast<fiber::quit_msg_t>(msg)) {
    log_.info("Quit requested; the session ends");
    end_session(result_t::from_desk_rt_code(desk_rt_quit));
    return false;
  }
  if (fiber::msg_match<timer_expired_t>(&session_timer_, msg)) {
    log_.error("The session process did not answer in time");
    end_session(result_t::from_desk_rt_code(desk_rt_ipc_error));
    return false;
  }
  // These timeouts are reported to the process link, while the session timer above reports to the
  // peer through end_session.
  if (fiber::msg_match<timer_expired_t>(&dialogue_timer_, msg) ||
      fiber::msg_match<retry_expired_t>(&two_factor_timer_, msg)) {
    log_.error("The authentication took too long");
    result_to_process(result_t::from_result_code(result_timeout));
    return false;
  }
  // apply_rate_limit started this timer to wait out the hold time. The rate applied is the one
  // stored now.
  if (fiber::msg_match<retry_expired_t>(&rate_timer_, msg)) {
    log_.info("The agreed send rate %u applies now", rate_);
    apply_rate_now();
    return true;
  }
  if (process_end) {
    if (auto* closed = tqnet::endpoint_event<close_msg_t>(process_end, msg)) {
      // During a replacement this close belongs to the old process, so the peer is not told that
      // the session ended.
      if (restarting_) {
        log_.error("The old session process's link closed: %s",
                   result_to_string(closed->reason).c_str());
        return false;
      }
      // The close reason desk_rt_ipc_error marks a process that vanished. Only then, and only for
      // an incoming session, is a new one tried; in all other cases the session ends.
      const bool unexpected = closed->reason == result_t::from_desk_rt_code(desk_rt_ipc_error);
      log_.info("The session process ended %s", unexpected ? "unexpectedly" : "normally");
      if (unexpected && env != nullptr && env->incoming) {
        // The peer hears of the replacement before it is tried. If it fails, the end packet
        // follows on the same queue.
        if (peer_)
          peer_->push(make_packet<session_packet_18_t>(event_process_replaced), queue_session);
        if (steps_.restart_session_process(*this, false, env)) return true;
      }
      end_session(result_t::from_desk_rt_code(desk_rt_ipc_error));
      return false;
    }
  }
  if (peer_end) {
    // The peer's link is gone, so only the session process is given the reason.
    if (auto* closed = tqnet::endpoint_event<close_msg_t>(peer_end, msg)) {
      log_.error("The peer link closed: %s", result_to_string(closed->reason).c_str());
      result_to_process(closed->reason);
      return false;
    }
  }
  if (process_end) {
    if (auto* failed = tqnet::endpoint_event<error_msg_t>(process_end, msg)) {
      log_.error("The session process's link failed: %s", result_to_string(failed->result).c_str());
      // While restarting, the failure stops the caller but must not end the session towards the
      // peer.
      if (!restarting_) end_session(result_t::from_desk_rt_code(desk_rt_ipc_error));
      return false;
    }
  }
  if (peer_end) {
    if (auto* offline = tqnet::endpoint_event<offline_msg_t>(peer_end, msg)) {
      // A refusal is sent instead of a plain result because it also carries the client id of the
      // peer that is offline.
      to_process(session_refusal_packet_t(offline->result, offline->client_id));
      return false;
    }
    if (auto* failed = tqnet::endpoint_event<error_msg_t>(peer_end, msg)) {
      log_.error("The peer link failed: %s", result_to_string(failed->result).c_str());
      result_to_process(failed->result);
      return false;
    }
  }
  if (auto ended = tqnet::packet_from<session_packet_02_b_t>(msg, peer_source)) {
    log_.info("The peer ended the session: %s", result_to_string(ended->reason).c_str());
    result_to_process(ended->reason);
    return false;
  }
  if (auto ended = tqnet::packet_from<session_result_packet_t>(msg, process_source)) {
    log_.info("The session process ended the session: %s", result_to_string(ended->result).c_str());
    // A result from the process does not have to be the end: some codes lead to a new process, and
    // then the loop goes on.
    return replace_after_result(ended->result, env);
  }
  if (auto limit = tqnet::packet_from<session_packet_5a_t>(msg, process_source)) {
    log_.info("Bandwidth limit of the session process: %u, after %u", limit->enable_bandwidth_limit,
              limit->limit_after);
    // The process's wish is only passed on as a request. Nothing is limited on this side until the
    // peer answers with kind_agreed, which is handled below.
    if (peer_) {
      peer_->push(
          make_packet<rate_limit_packet_t>(rate_limit_packet_t::kind_request,
                                           limit->enable_bandwidth_limit, limit->limit_after),
          queue_session);
    }
    return true;
  }
  if (auto limit = tqnet::packet_from<rate_limit_packet_t>(msg, peer_source)) {
    switch (limit->kind) {
      case rate_limit_packet_t::kind_request:
        // The answer repeats the peer's own numbers, even when a smaller limit already holds here
        // and apply_rate_limit keeps that one.
        peer_->push(make_packet<rate_limit_packet_t>(rate_limit_packet_t::kind_agreed, limit->rate,
                                                     limit->hold_seconds),
                    queue_session);
        apply_rate_limit(limit->rate, limit->hold_seconds, false);
        break;
      case rate_limit_packet_t::kind_agreed:
        apply_rate_limit(limit->rate, limit->hold_seconds, false);
        break;
      case rate_limit_packet_t::kind_refused:
        log_.info("The peer refused the send-rate limit %u", limit->rate);
        break;
      default:
        break;
    }
    return true;
  }
  if (auto map = tqnet::packet_from<session_properties_packet_t>(msg, peer_source)) {
    log_.intern("The peer's text map (%u entries)", map->properties.count());
    peer_text_map_ = map->properties;
    to_process(text_map_packet_t(peer_text_map_));
    return true;
  }
  if (auto map = tqnet::packet_from<text_map_packet_t>(msg, process_source)) {
    log_.intern("The session process's text map (%u entries)", map->texts.count());
    process_text_map_ = map->texts;
    // The map is stored in any case, but it is pushed only once the peer's version is known; 0
    // stands for not known yet.
    if (peer_version_ != 0 && peer_) {
      peer_->push(make_packet<session_properties_packet_t>(process_text_map_), queue_session);
    }
    return true;
  }
  // A caller that cannot use a message yet has it queued in pending_messages_ for a later step;
  // otherwise it is logged and dropped.
  if (keep_unhandled) {
    pending_messages_.push(msg);
  } else {
    log_.info("Not handled here: %s", msg->name().c_str());
  }
  return true;
}

// Two codes ask for a new session process and return true when it is running. Every other code,
// and a replacement that fails, ends the session with the reason the process gave.
bool session_host_t::replace_after_result(const result_t& reason, session_loop_env_t* env) {
  switch (reason.code) {
    case desk_rt_console_disconnected:
    case desk_rt_session_ended:
      if (peer_) {
        peer_->push(make_packet<session_packet_18_t>(event_process_replaced), queue_session);
        // The notice is flushed before the restart begins, so that it does not sit in the queue
        // while the process is being exchanged.
        peer_->flush_all();
      }
      if (steps_.restart_session_process(*this, true, env)) {
        if (env != nullptr && env->incoming && env->recorder != nullptr) {
          env->recorder->on_process_replaced();
        }
        return true;
      }
      break;
    case desk_rt_user_close:
      // The token is looked up by the peer's fingerprint, which comes from the link, so both the
      // loop's environment and a peer link are needed.
      if (env != nullptr && peer_ != nullptr) {
        steps_.consume_volatile_token(*this, peer_->peer_info().fingerprint);
      }
      break;
    default:
      break;
  }
  end_session(reason);
  return false;
}

// The first reason told to the peer stands. If a process timeout was sent and a quit follows, the
// quit is only logged and end_reason_ stays as it was. Without a peer link nothing counts as sent,
// so a later call replaces the reason.
void session_host_t::end_session(const result_t& reason) {
  if (!control_sent_ && peer_) peer_->send_control(0, 0);
  if (end_sent_) {
    log_.debug("The session already ended with %s; %s not sent",
               result_to_string(end_reason_).c_str(), result_to_string(reason).c_str());
    return;
  }
  end_reason_ = reason;
  if (peer_) {
    peer_->push(make_packet<session_packet_02_b_t>(reason), queue_session);
    end_sent_ = true;
  }
}

void session_host_t::on_permissions_packet(const session_permissions_packet_t& packet) {
  switch (packet.kind) {
    case session_permissions_packet_t::kind_full_report: {
      log_.debug("The session process chose its permissions");
      // The packet is only borrowed, so a copy is kept. clipboard_allowed refuses everything until
      // this copy exists, and a later report replaces it whole.
      set_requested_permissions(base::auto_acquire_t<session_permissions_packet_t>(
          new session_permissions_packet_t(packet)));
      return;
    }
    case session_permissions_packet_t::kind_changed: {
      // The process gets an answer in either case; before its first full report the entries are
      // simply empty.
      session_permissions_packet_t answer(session_permissions_packet_t::kind_state_change);
      if (requested_permissions_) {
        // Ids are unique in a list read from the wire: copied whole, not set
        // one by one (a walk of the list each).
        answer.entries = requested_permissions_->entries;
        // The text form carries no password hash or salt.
        answer.profile_text = requested_permissions_->profile_text;
        log_.debug("Permissions answered from the chosen profile");
      } else {
        log_.debug("No permissions chosen yet; the answer is empty");
      }
      to_process(answer);
      return;
    }
    default:
      log_.warning("Permissions packet of kind %u not handled", unsigned{packet.kind});
      return;
  }
}

void session_host_t::forward_action_text(const base::string_t& text) {
  // session_uid_ is signed and starts at -1, which this cast turns into UINT32_MAX.
  services_.send_to_processes(control_role, static_cast<std::uint32_t>(session_uid_),
                              make_packet<service_packet_1d_t>(1, text, 0), false);
}

std::uint32_t session_host_t::session_seconds() const {
  if (test_seconds_ != UINT32_MAX) return test_seconds_;
  // Whole seconds, rounded down: 59900000 gives 59. A test value other than UINT32_MAX takes the
  // place of the clock.
  return static_cast<std::uint32_t>(session_clock_.elapsed() / 1000000);
}

void session_host_t::start_session_clock() {
  // A second start must not reset the clock, because the hold time of a rate limit is counted from
  // the first one.
  if (session_clock_started_) return;
  session_clock_.restart();
  session_clock_started_ = true;
}

void session_host_t::apply_rate_now() {
  // The link and the session process are given the same rate, so what the process knows matches
  // what is in force.
  if (peer_) peer_->set_rate_limit(rate_);
  to_process(session_packet_5a_t(rate_, rate_hold_));
}

void session_host_t::apply_rate_limit(std::uint32_t rate, std::uint32_t hold_seconds, bool force) {
  // The smaller non-zero value holds; a given 0 replaces anything.
  const std::uint32_t new_rate = (rate_ != 0 && rate_ <= rate) ? rate_ : rate;
  // Rate and hold time are chosen independently. With 500 after 60 seconds stored, a limit of 800
  // after 30 seconds leaves 500 after 30 seconds.
  const std::uint32_t new_hold =
      (rate_hold_ != 0 && rate_hold_ <= hold_seconds) ? rate_hold_ : hold_seconds;
  // An unchanged limit is not applied again, so that repeated packets do not restart the timer.
  // `force` gets past this for a limit that was stored but never put into force.
  if (new_rate == rate_ && new_hold == rate_hold_ && !force) return;
  rate_ = new_rate;
  rate_hold_ = new_hold;
  // Before the session clock runs there is nothing to count the hold time from, so the limit is
  // only stored.
  if (!session_clock_started_ || rate_ == 0) return;
  const std::uint32_t seconds = session_seconds();
  if (seconds < rate_hold_) {
    // The timer takes milliseconds: with a hold of 60 and 45 seconds elapsed it runs for 15000.
    // Its expiry comes back through handle_common_message.
    rate_timer_.start((rate_hold_ - seconds) * 1000);
    return;
  }
  log_.info("Send rate limited to %u", rate_);
  apply_rate_now();
}

void session_host_t::route_send_packet(const send_packet_msg_t& msg) {
  // The recording branch dereferences the packet, so a message without one is ignored.
  if (!msg.packet) return;
  if (kind_ == session_kind_recording) {
    to_process(*msg.packet);
  } else if (peer_) {
    peer_->push(msg.packet, queue_session);
  }
}

// --- posts ----------------------------------------------------------------

bool session_host_t::post(const fiber::msg_ref_t& msg) {
  // Before bind there is no fiber to receive the message; it is dropped.
  if (fiber_ == nullptr) return false;
  fiber::post(fiber_, msg);
  return true;
}

void session_host_t::post_forward(const envelope_ref_t& envelope) {
  post(fiber::msg_ref_t(new forward_msg_t(envelope)));
}

void session_host_t::post_send_packet(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  post(fiber::msg_ref_t(new send_packet_msg_t(packet)));
}

bool session_host_t::clipboard_allowed(std::uint64_t permission, std::uint32_t bit) const {
  // Until the session process reports the session's permissions, nothing
  // goes to the peer.
  if (!requested_permissions_) return false;
  // An explicit entry decides alone, and the bits count only for a permission without one. With
  // bits 3 and a denied clipboard entry, text is refused, while files without an entry of their
  // own still pass.
  if (const auto* entry = requested_permissions_->find(permission)) {
    return permission_state_t(entry->state).is_allowed();
  }
  return (clipboard_bits_ & bit) != 0;
}

// True tells that the permission check passed; the outcome of the post itself is not reported. The
// check runs on the caller's fiber, before anything is queued.
bool session_host_t::post_clipboard_text(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  if (!clipboard_allowed(permission_clipboard, 1)) {
    log_.debug("Clipboard text not allowed in this session; dropped");
    return false;
  }
  post_send_packet(packet);
  return true;
}

bool session_host_t::post_clipboard_files(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  // Files have their own permission and bit 2, so they can be allowed while text is not, and the
  // reverse.
  if (!clipboard_allowed(permission_clipboard_files, 2)) {
    log_.debug("Clipboard files not allowed in this session; dropped");
    return false;
  }
  post_send_packet(packet);
  return true;
}

// --- what the host offers the session ------------------------------------

void session_host_t::send_state(std::uint32_t value) {
  // Both sides are told, so that each can show the same state. Any non-zero value counts as on.
  if (peer_) peer_->push(make_packet<session_packet_14_b_t>(3, value != 0), 1);
  to_process(session_packet_4e_t(value != 0));
}

std::unique_ptr<session_recorder_t> session_host_t::start_session_recording(
    const base::string_t& folder, bool incoming, bool record) {
  session_recording_setup_t setup;
  setup.folder = folder;
  setup.record = record;
  setup.incoming = incoming;
  // Both identities and the user are read at this moment, so they must be set before the recorder
  // is made.
  setup.peer = peer_identity_;
  setup.own = local_identity_;
  setup.uid = static_cast<std::uint32_t>(session_uid_);
  setup.provider = services_.provider();
  // The callback holds a bare pointer to this host, so the recorder must not report a state after
  // the host is gone.
  setup.on_state = [this](bool recorded) { send_state(recorded ? 1 : 0); };
  std::unique_ptr<session_recorder_t> recorder = session_recorder_t::create(setup);
  if (!recorder) {
    log_.warning("The session is not recorded: no folder for the recording");
  } else {
    log_.info(record ? "The session is recorded when the permission allows it"
                     : "The session may be recorded when the frontend asks");
  }
  return recorder;
}

bool session_host_t::run_script(const base::string_t& script, bool in_service,
                                std::uint32_t option) {
  if (in_service) {
    // The process started here is remembered as the service's own, which lets stop_script end it
    // without checking its owner.
    script_process_ = services_.run_script(script, option);
    script_of_frontend_ = false;
    return script_process_.is_valid();
  }
  // Only the request is sent here. script_process_ keeps its old value until set_script_process
  // names the process the frontend started.
  return services_.send_to_processes(
      frontend_role, static_cast<std::uint32_t>(session_uid_),
      make_packet<tunnel_script_packet_t>(session_id(), script, option != 0), false);
}

bool session_host_t::stop_script() {
  if (!script_process_.is_alive()) return false;
  if (script_of_frontend_) {
    const std::optional<std::uint32_t> owner = platform::process_owner(script_process_.pid);
    // An unknown owner compares unequal to every uid and is refused too. The sign test comes
    // first, so an unset session user can never match through the cast.
    if (session_uid_ < 0 || owner != static_cast<std::uint32_t>(session_uid_)) {
      log_.warning("The script process %u named by the frontend is not the session user's",
                   script_process_.pid);
      return false;
    }
  }
  return script_process_.terminate(false);
}

}  // namespace app
