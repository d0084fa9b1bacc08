#include "service/host/ipc_session_process_env.h"

#include <unistd.h>

#include <csignal>

#include "app/ipc/ipc_peer.h"
#include "base/logging/logger.h"
#include "base/net/host_info.h"
#include "base/process/named_event.h"
#include "base/process/process.h"
#include "fiber/scheduler.h"
#include "net/framing/socket_exception.h"
#include "protocol/session/session_ticket_packets.h"

namespace app {

namespace {
constexpr std::uint32_t backend_role = 2;

class named_backend_started_t : public i_backend_started_t {
 public:
  bool open(const ipc_scope_t& scope, std::uint32_t console_uid) {
    if (!event_.open(scope.backend_started(console_uid))) return false;
    // The console user's backend signals it: a service running as root
    // hands the event to that user.
    if (::geteuid() == 0 && console_uid != 0 && !event_.give_to(console_uid)) return false;
    return true;
  }
  // The event's shortest wait (0 would be no limit).
  bool take() override { return event_.wait_for(1) == base::wait_signalled; }

 private:
  base::named_event_t event_;
};

}  // namespace

std::unique_ptr<i_backend_started_t> ipc_session_process_env_t::watch_backend_started(
    std::uint32_t console_uid) {
  auto started = std::make_unique<named_backend_started_t>();
  if (!started->open(ns_.scope(), console_uid)) return nullptr;
  return started;
}

bool ipc_session_process_env_t::announce_session(std::uint32_t uid, std::uint32_t session_id,
                                                 const base::auto_blob_t& secret) {
  if (!to_backend_) return false;
  return to_backend_(uid, base::auto_acquire_t<tqnet::packet_t>(
                              new session_announce_packet_t(session_id, secret)));
}

bool ipc_session_process_env_t::connect(std::int32_t pid, std::uint32_t uid) {
  base::logger_t log("session_host");
  // The table only said where to look: the process of the session is the
  // session user's (or root's) by the kernel's word, on the link itself.
  const auto belongs = [uid](const std::optional<ipc_peer_t>& facts) {
    return facts && (facts->uid == uid || facts->uid == 0);
  };
  const std::optional<ipc_peer_t> facts =
      pid > 0 ? current_process_facts(static_cast<std::uint32_t>(pid)) : std::nullopt;
  if (!belongs(facts)) {
    log.error("Process %d is not a process of user %u; no session link to it", pid, uid);
    return false;
  }
  try {
    socket_.connect(ns_, base::upid_t(base::current_pid()),
                    base::upid_t(static_cast<std::uint32_t>(pid)));
  } catch (const tqnet::socket_exception_t& failure) {
    log.warning("No link to the session process: %s", failure.what());
    return false;
  }
  if (!belongs(socket_.verified_peer())) {
    log.error("The link to process %d does not reach a process of user %u", pid, uid);
    disconnect();
    return false;
  }
  return true;
}

void ipc_session_process_env_t::disconnect() {
  socket_.close();
  writer_.clear();
}

std::int32_t ipc_session_process_env_t::backend_of(std::uint32_t uid) {
  const base::upid_t process = ns_.find(backend_role, uid);
  if (!process.is_valid()) return 0;
  // An entry anybody may have written: the pid counts only while the
  // kernel says it runs as that user.
  const std::optional<ipc_peer_t> facts = current_process_facts(process.pid);
  return facts && facts->uid == uid ? static_cast<std::int32_t>(process.pid) : 0;
}

void ipc_session_process_env_t::signal(std::int32_t pid, int signal_number) {
  base::upid_t(static_cast<std::uint32_t>(pid)).terminate(signal_number == SIGKILL);
}

bool ipc_session_process_env_t::sleep_ms(std::uint32_t ms) { return fiber::sleep(ms); }

std::uint32_t ipc_session_process_env_t::console_uid() { return base::console_user_uid(); }

}  // namespace app
