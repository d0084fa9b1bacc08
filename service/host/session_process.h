#pragma once
// The session process of a session host: the backend of the session user in
// which the incoming session lives. Started (or reused), joined over the
// process link with the start handshake, waited for until it reports ready,
// replaced when it died or its console user changed, and stopped, killed
// when it does not end in time.

#include <cstdint>
#include <memory>
#include <optional>

#include "base/memory/blob.h"
#include "base/strings/string.h"
#include "protocol/records/user_identity.h"

namespace app {

class session_host_t;
struct session_loop_env_t;

// The signal a started backend gives ("backend_started" of the console
// user), held open from before the start.
class i_backend_started_t {
 public:
  virtual ~i_backend_started_t() = default;
  // Takes one signal if there is one; never waits.
  virtual bool take() = 0;
};

// What the session process steps need of the service and the system.
class i_session_process_env_t {
 public:
  virtual ~i_session_process_env_t() = default;
  // Opened before an elevated start; null when the event cannot be opened
  // (the start then counts as failed).
  virtual std::unique_ptr<i_backend_started_t> watch_backend_started(std::uint32_t console_uid) {
    static_cast<void>(console_uid);
    return nullptr;
  }
  // The backend of `uid` (reused or launched); 0 on failure.
  virtual std::int32_t start_backend(std::uint32_t uid, bool elevated) = 0;
  // Tells the backend of `uid`, over its own link to the service, that a
  // session link presenting `secret` is coming; false while the backend has
  // no such link yet.
  virtual bool announce_session(std::uint32_t uid, std::uint32_t session_id,
                                const base::auto_blob_t& secret) = 0;
  // Starts connecting the host's process link to `pid`, which must run,
  // by the kernel's word, as `uid` (or root); its endpoint posts
  // connect_msg_t once joined.
  virtual bool connect(std::int32_t pid, std::uint32_t uid) = 0;
  // Closes the process link and drops what it buffered.
  virtual void disconnect() = 0;
  // The live backend (IPC role 2) of `uid`; 0 when none.
  virtual std::int32_t backend_of(std::uint32_t uid) = 0;
  virtual void signal(std::int32_t pid, int signal_number) = 0;
  // On the host's fiber; messages meanwhile stay queued.
  // False on a quit: the caller stops waiting.
  virtual bool sleep_ms(std::uint32_t ms) = 0;
  virtual std::uint32_t console_uid() = 0;
  // A frontend of `uid` ready to take the session over the process link
  // (a switch to the controlling side); 0 when none.
  virtual std::int32_t start_frontend(std::uint32_t) { return 0; }
};

inline constexpr std::uint32_t stop_checks = 20;
inline constexpr std::uint32_t stop_check_ms = 500;
inline constexpr std::uint32_t kill_grace_ms = 1000;
inline constexpr std::uint32_t console_checks = 60;
// A backend just started needs a moment to join the service.
inline constexpr std::uint32_t announce_tries = 100;
inline constexpr std::uint32_t announce_retry_ms = 100;
// How long an elevated start waits for its backend's signal, in checks.
inline constexpr std::uint32_t started_checks = 100;
inline constexpr std::uint32_t started_check_ms = 100;

bool connect_session_process(session_host_t& host, i_session_process_env_t& env, std::int32_t pid,
                             const user_identity_t& identity);
// The backend of `uid`, or 0. An elevated start counts only once its
// backend signalled "backend_started" (a backend that was already running
// needs no signal); without it a normal start follows, waited for the same
// way, and when that fails too the session ends with desk_rt_ipc_error.
std::int32_t start_session_process(session_host_t& host, i_session_process_env_t& env,
                                   std::uint32_t uid, bool elevated);
bool new_session_process(session_host_t& host, i_session_process_env_t& env, bool elevated);
// What the session process's ready answer asks of the session's recording.
struct session_ready_t {
  bool start_recording = false;
  base::string_t folder;
};
// Waits for the ready answer; an empty receive (a quit) fails.
std::optional<session_ready_t> wait_session_ready(session_host_t& host);
// Asks the backend of `uid` to quit; after 10 s SIGTERM, after a grace
// second more SIGKILL.
void stop_session_process(session_host_t& host, i_session_process_env_t& env, std::uint32_t uid);
bool restart_session_process(session_host_t& host, i_session_process_env_t& env,
                             session_loop_env_t* loop, bool wait_for_console_user, bool elevated);

}  // namespace app
