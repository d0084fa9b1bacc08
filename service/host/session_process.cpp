#include "service/host/session_process.h"

#include <csignal>

#include "base/crypto/random.h"
#include "fiber/fiber.h"
#include "net/packet_msg.h"
#include "protocol/peer/auth_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/host_link_packets.h"
#include "protocol/session/session_ticket_packets.h"
#include "protocol/session/setup_packets.h"
#include "service/host/host_services.h"
#include "service/host/session_host.h"

namespace app {

namespace {

constexpr std::uint32_t queue_session = 3;
constexpr std::uint8_t logon_restored = 4;
constexpr std::uint8_t event_replaced = 3;
constexpr std::uint8_t event_resynchronised = 4;

using connect_msg_t = tqnet::packet_endpoint_t::connect_msg_t;
using timer_expired_t = fiber::timer_t::expired_t;

template <class P, class... A>
base::auto_acquire_t<tqnet::packet_t> make_packet(A&&... args) {
  return base::auto_acquire_t<tqnet::packet_t>(new P(std::forward<A>(args)...));
}

struct blob_wiper_t {
  base::auto_blob_t& blob;
  ~blob_wiper_t() { blob.wipe(); }
};

const void* process_source(session_host_t& host) {
  return host.process() ? host.process()->source() : nullptr;
}

void repost_pending(session_host_t& host) {
  if (host.fiber() != nullptr) host.pending_messages().post_all(host.fiber());
}

bool ipc_failure(session_host_t& host, const char* what) {
  host.log().error("%s", what);
  host.end_session(result_t::from_desk_rt_code(desk_rt_ipc_error));
  return false;
}

}  // namespace

bool connect_session_process(session_host_t& host, i_session_process_env_t& env, std::int32_t pid,
                             const user_identity_t& identity) {
  host.log().info("Connecting to the session process %d", pid);
  // A secret for this link only: the backend takes the link once it matches
  // what the service announced.
  base::auto_blob_t secret = base::random_blob(session_secret_size);
  const blob_wiper_t wipe{secret};
  if (!secret.is_valid() || secret.size() != session_secret_size) {
    return ipc_failure(host, "No secret for the session link");
  }
  const std::uint32_t uid = static_cast<std::uint32_t>(host.session_uid());
  bool announced = false;
  for (std::uint32_t i = 0; i < announce_tries && !announced; ++i) {
    announced = env.announce_session(uid, host.session_id(), secret);
    if (!announced && !env.sleep_ms(announce_retry_ms)) break;
  }
  if (!announced) return ipc_failure(host, "The session process never joined the service");
  if (!env.connect(pid, uid)) return ipc_failure(host, "The session process cannot be reached");
  host.session_timer().start(session_host_t::session_timer_ms);
  const tqnet::packet_endpoint_t* end = host.process()->endpoint();
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    if (tqnet::endpoint_event<connect_msg_t>(end, msg)) break;
    if (fiber::msg_match<timer_expired_t>(&host.session_timer(), msg)) {
      return ipc_failure(host, "The session process did not connect in time");
    }
    if (!host.handle_common_message(msg, true, nullptr)) return false;
  }
  host.stop_timers();
  host.log().info("Connected to the session process %d of user %d", pid, host.session_uid());
  host.process()->send(session_ticket_packet_t(host.session_id(), secret));

  host.process()->send(session_start_packet_t(
      identity, host.peer_capabilities(), host.session_type(), host.peer()->connection_flags(),
      host.peer()->feature_word(), host.request_flags(), host.request_id(), host.peer_text_map()));
  host.session_timer().start(session_host_t::session_timer_ms);

  // The permissions request.
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    if (auto permissions =
            tqnet::packet_from<session_permissions_packet_t>(msg, process_source(host))) {
      host.on_permissions_packet(*permissions);
      if (permissions->kind == session_permissions_packet_t::kind_changed) break;
      continue;
    }
    if (fiber::msg_match<timer_expired_t>(&host.session_timer(), msg)) {
      return ipc_failure(host, "The session process did not ask for its permissions in time");
    }
    if (!host.handle_common_message(msg, true, nullptr)) return false;
  }
  repost_pending(host);

  // The process's capabilities, passed on to the peer.
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    if (!msg) return false;
    host.log().info("Waiting for the session process's capabilities: %s", msg->name().c_str());
    if (auto described = tqnet::packet_from<session_packet_0c_t>(msg, process_source(host))) {
      host.set_local_capabilities(described->capabilities);
      host.process_text_map() = described->attributes;
      host.peer()->push(make_packet<session_capabilities_packet_t>(described->capabilities,
                                                                   described->attributes, 0),
                        queue_session);
      break;
    }
    if (fiber::msg_match<timer_expired_t>(&host.session_timer(), msg)) {
      return ipc_failure(host, "The session process did not send its capabilities in time");
    }
    if (auto permissions =
            tqnet::packet_from<session_permissions_packet_t>(msg, process_source(host))) {
      host.on_permissions_packet(*permissions);
      continue;
    }
    if (!host.handle_common_message(msg, true, nullptr)) return false;
  }
  repost_pending(host);
  host.stop_timers();
  i_peer_link_t& peer = *host.peer();
  host.process()->send(peer_connection_packet_t(peer.route_kind(), peer.is_peer_local(),
                                                peer.cipher_description(),
                                                peer.peer_info().fingerprint));
  host.log().info("The session process has the session's data");
  return true;
}

namespace {

// True once the backend `pid` has signalled its start; a backend that ran
// before the start (`running_before`) was started long ago.
bool backend_signalled(session_host_t& host, i_session_process_env_t& env,
                       i_backend_started_t* started, std::int32_t pid,
                       std::int32_t running_before) {
  if (pid == running_before) {
    host.log().info("The session process %d was running already", pid);
    return true;
  }
  if (started == nullptr) {
    host.log().warning("No start signal to wait for");
    return false;
  }
  for (std::uint32_t i = 0; i < started_checks; ++i) {
    if (started->take()) return true;
    if (!env.sleep_ms(started_check_ms)) return false;
  }
  if (started->take()) return true;
  host.log().warning("The session process %d did not signal its start", pid);
  return false;
}

}  // namespace

std::int32_t start_session_process(session_host_t& host, i_session_process_env_t& env,
                                   std::uint32_t uid, bool elevated) {
  if (!elevated) {
    const std::int32_t pid = env.start_backend(uid, false);
    host.log().info("Session process %d", pid);
    return pid;
  }
  // Open before the start: the signal may come at once.
  const std::unique_ptr<i_backend_started_t> started =
      env.watch_backend_started(host.console_uid());
  const std::int32_t running_before = env.backend_of(uid);
  std::int32_t pid = env.start_backend(uid, true);
  host.log().info("Elevated session process %d", pid);
  if (pid != 0 && backend_signalled(host, env, started.get(), pid, running_before)) return pid;
  host.log().warning("No elevated session process; starting a normal one");
  pid = env.start_backend(uid, false);
  if (pid != 0 && backend_signalled(host, env, started.get(), pid, running_before)) return pid;
  ipc_failure(host, "No session process started");
  return 0;
}

bool new_session_process(session_host_t& host, i_session_process_env_t& env, bool elevated) {
  host.log().info("Starting %s session process", elevated ? "an elevated" : "a new");
  const std::uint32_t uid = static_cast<std::uint32_t>(host.session_uid());
  const std::int32_t pid = start_session_process(host, env, uid, elevated);
  if (pid == 0) return false;
  return connect_session_process(host, env, pid, host.peer_identity());
}

std::optional<session_ready_t> wait_session_ready(session_host_t& host) {
  for (;;) {
    const fiber::msg_ref_t msg = fiber::receive(false);
    // Nothing more to receive (a quit) ends the run: it is no ready answer.
    if (!msg) return std::nullopt;
    if (auto ready = tqnet::packet_from<incoming_recording_packet_t>(msg, process_source(host))) {
      return session_ready_t{ready->auto_start, ready->path};
    }
    if (!host.handle_common_message(msg, true, nullptr)) return std::nullopt;
  }
}

void stop_session_process(session_host_t& host, i_session_process_env_t& env, std::uint32_t uid) {
  host.services().send_to_processes(session_host_t::process_role, uid,
                                    make_packet<process_quit_packet_t>(), false);
  std::int32_t pid = 0;
  bool quit = false;
  for (std::uint32_t i = 0; i < stop_checks && !quit; ++i) {
    quit = !env.sleep_ms(stop_check_ms);
    pid = env.backend_of(uid);
    if (pid == 0) return;
  }
  host.log().error("The session process %d of user %u did not end; it is killed", pid, uid);
  env.signal(pid, SIGTERM);
  // On a quit the process gets its signal without the grace time: the
  // service is going away.
  if (!quit) env.sleep_ms(kill_grace_ms);
  if (env.backend_of(uid) == pid) env.signal(pid, SIGKILL);
}

bool restart_session_process(session_host_t& host, i_session_process_env_t& env,
                             session_loop_env_t* loop, bool wait_for_console_user, bool elevated) {
  if (loop == nullptr || host.peer_version() <= 1) return false;
  host.set_restarting(true);
  env.disconnect();
  stop_session_process(host, env, loop->uid);

  if (wait_for_console_user) {
    host.log().info("Waiting for a console user other than %u", host.console_uid());
    std::uint32_t uid = host.console_uid();
    bool changed = false;
    for (std::uint32_t i = 0; i < console_checks && !changed; ++i) {
      uid = env.console_uid();
      host.log().info("Console user %u", uid);
      changed = uid != host.console_uid();
      if (!changed && !env.sleep_ms(stop_check_ms)) break;
    }
    if (!changed) {
      host.log().error("The console user did not change");
      return false;
    }
    host.console_user_changed(uid);
    host.set_session_uid(static_cast<std::int32_t>(uid));
    loop->uid = uid;
  }

  const std::uint32_t uid = static_cast<std::uint32_t>(host.session_uid());
  std::int32_t pid = elevated ? 0 : env.backend_of(uid);
  if (pid != 0) {
    host.log().info("The session process %d of user %u is reused", pid, uid);
  } else {
    host.log().warning("Starting %s session process for user %u",
                       elevated ? "an elevated" : "a new", uid);
    pid = start_session_process(host, env, uid, elevated);
  }
  if (pid == 0) return ipc_failure(host, "No session process to replace the old one");
  // A replacement that cannot be joined ends the session.
  if (!connect_session_process(host, env, pid, loop->peer_identity)) return false;

  host.session_timer().start(session_host_t::session_timer_ms);
  if (host.kind() != session_kind_recording) {
    host.peer()->push(make_packet<session_packet_18_t>(event_replaced), queue_session);
    for (;;) {
      const fiber::msg_ref_t msg = fiber::receive(false);
      if (!msg) return false;
      if (auto event = tqnet::packet_from<session_packet_18_t>(msg, host.peer()->source())) {
        if (event->kind == event_resynchronised) break;
        host.log().error("The peer answered the replacement with %u", unsigned{event->kind});
        return ipc_failure(host, "The peer did not resynchronise");
      }
      if (!host.handle_common_message(msg, true, nullptr)) return false;
    }
  }
  repost_pending(host);
  host.process()->send(session_credential_packet_t(logon_restored, host.session_type(),
                                                   host.credential(), host.switched_in()));
  if (!wait_session_ready(host)) return false;
  repost_pending(host);
  host.stop_timers();
  host.set_restarting(false);
  host.log().info("The session process was replaced");
  return true;
}

}  // namespace app
