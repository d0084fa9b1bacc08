/*
 * Carries out the steps of a switch of sides on a live session_host_t and its loop state. Steps
 * that return nothing leave their result in process_started_ or frontend_attached_, and the waits
 * that follow check that flag first, so starting or attaching has to come before waiting. While it
 * waits, the fiber keeps serving the session by handing other messages to the host. Packets for a
 * link that is gone are dropped silently.
 */
#include "service/host/host_switch_env.h"

#include "fiber/scheduler.h"
#include "fiber/timer.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/service/link_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_services.h"
#include "service/host/launched_frontend.h"
#include "service/host/session_process.h"
#include "service/host/session_recorder.h"

namespace app {

namespace {

constexpr std::uint32_t queue_session = 3;
constexpr std::uint32_t control_notice_switch = 5;

}  // namespace

// Keeps references to the host and the loop state, so both must outlive this object.
host_switch_env_t::host_switch_env_t(session_host_t& host, session_loop_env_t& loop,
                                     frontend_attacher_t attacher)
    : host_(host), loop_(loop), attacher_(std::move(attacher)) {}

void host_switch_env_t::send_peer(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  if (host_.peer() != nullptr) host_.peer()->push(packet, queue_session);
}

void host_switch_env_t::send_process(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  // The send result is dropped, so the caller does not learn of a failure here.
  if (host_.process() != nullptr && packet) (void)host_.process()->send(*packet);
}

void host_switch_env_t::close_recording() {
  // The loop keeps its recorder pointer; finish() leaves the recorder waiting to start again.
  if (loop_.recorder != nullptr) loop_.recorder->finish();
}

void host_switch_env_t::notify_control_process() {
  host_.services().send_to_processes(
      session_host_t::control_role, static_cast<std::uint32_t>(host_.session_uid()),
      base::auto_acquire_t<tqnet::packet_t>(new service_packet_1d_t(control_notice_switch)), false);
}

config::config_provider_t* host_switch_env_t::settings() { return host_.services().provider(); }

void host_switch_env_t::close_process_link() {
  if (host_.process_env() != nullptr) host_.process_env()->disconnect();
  // A new process counts its block-limit reports from 0, so a count kept from the old one, say 5,
  // would not match.
  loop_.block_reports = 0;
}

void host_switch_env_t::repost_pending() {
  if (host_.fiber() != nullptr) host_.pending_messages().post_all(host_.fiber());
}

i_switch_env_t::wait_t host_switch_env_t::wait_peer_hello(std::uint32_t ms,
                                                          user_identity_t& identity) {
  fiber::timer_t timer;
  // Started once, before the loop, so the limit covers the whole wait: with 5000 ms and another
  // message each second, it still runs out after about 5 seconds.
  timer.start(ms);
  const void* peer = host_.peer() != nullptr ? host_.peer()->source() : nullptr;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return wait_t::empty;
    if (fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return wait_t::timed_out;
    // The hello is matched against the source of the current peer link. `identity` is written in
    // this case alone and is still just the peer's claim.
    if (auto hello = tqnet::packet_from<session_request_packet_t>(msg, peer)) {
      identity = hello->identity;
      return wait_t::arrived;
    }
    if (!host_.handle_common_message(msg, true, &loop_)) return wait_t::ended;
  }
}

void host_switch_env_t::start_session_process(const user_identity_t& peer) {
  // The controls come from the peer now; as for an incoming request, only
  // the relay's record names and verifies it.
  host_.peer_identity() = peer;
  // Must follow the assignment above, which would otherwise overwrite what the vouching put into
  // the identity.
  if (host_.peer() != nullptr) host_.vouch_peer_identity();
  // A session user that is already set stays; the loop's uid fills in for a negative one.
  if (host_.session_uid() < 0) host_.set_session_uid(static_cast<std::int32_t>(loop_.uid));
  i_session_process_env_t* env = host_.process_env();
  process_started_ = env != nullptr && new_session_process(host_, *env, false);
  if (!process_started_) host_.log().error("No session process for the switched session");
}

bool host_switch_env_t::wait_session_ready() {
  if (!process_started_) return false;
  // Qualified because the plain name would find this member, which takes no host.
  return app::wait_session_ready(host_).has_value();
}

void host_switch_env_t::attach_frontend() {
  // A given attacher replaces the launch entirely: when it returns false, no launch is tried.
  if (attacher_) {
    frontend_attached_ = attacher_(host_);
  } else {
    i_session_process_env_t* env = host_.process_env();
    frontend_attached_ = env != nullptr && attach_launched_process(host_, *env);
  }
  if (!frontend_attached_) host_.log().error("No frontend takes the switched session");
}

i_switch_env_t::wait_t host_switch_env_t::wait_frontend_identity(user_identity_t& identity) {
  // Without this check the loop below, which has no timer of its own, would wait for a frontend
  // that was never attached.
  if (!frontend_attached_) return wait_t::ended;
  // The frontend names its user first (0x00), as an outgoing session's does.
  const void* process = host_.process() != nullptr ? host_.process()->source() : nullptr;
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return wait_t::empty;
    if (auto named = tqnet::packet_from<connect_request_packet_t>(msg, process)) {
      identity = named->identity;
      return wait_t::arrived;
    }
    if (!host_.handle_common_message(msg, true, nullptr)) return wait_t::ended;
  }
}

void host_switch_env_t::send_hello(const user_identity_t& local) {
  // The caller supplies the identity, and the host supplies the capabilities, text map, session
  // type, flags and request id.
  send_peer(base::auto_acquire_t<tqnet::packet_t>(new session_request_packet_t(
      local, static_cast<std::uint8_t>(session_host_t::mode_session), host_.local_capabilities(),
      host_.process_text_map(), host_.session_type(), host_.request_flags(), host_.request_id())));
}

bool host_switch_env_t::wait_frontend_ready(base::string_t& recording_folder) {
  if (!frontend_attached_) return false;
  frontend_ready_t ready;
  if (!host_.wait_frontend_ready(ready)) return false;
  // Set on success alone; after a false return the caller's string is unchanged.
  recording_folder = ready.recording_folder;
  return true;
}

}  // namespace app
