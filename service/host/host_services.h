#pragma once
// What a session host needs of the service around it. The service core
// gives the real one (core_host_services_t); tests give fakes.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "base/wire/packet.h"
#include "protocol/records/user_identity.h"

namespace config {
class config_provider_t;
}

namespace app {

class screen_recording_packet_t;
class i_machine_restart_t;
class tunnel_budget_t;

class i_host_services_t {
 public:
  virtual ~i_host_services_t() = default;
  virtual config::config_provider_t* provider() = 0;
  // The connection trace goes to the system data directory.
  virtual bool is_system_wide() const = 0;
  // To the processes of one IPC role and sub id, all of them or the first.
  virtual bool send_to_processes(std::int32_t role, std::uint32_t sub_id,
                                 const base::auto_acquire_t<tqnet::packet_t>& packet, bool all) = 0;
  // A script of a session run by the service itself.
  virtual base::upid_t run_script(const base::string_t& script, std::uint32_t option) = 0;
  // A registered, live process of `role` for the user.
  virtual bool process_alive(std::int32_t role, std::uint32_t uid) = 0;
  // The user of a new session when the service knows one (system-wide
  // service with a user-session source); false otherwise.
  virtual bool session_user(std::uint32_t& uid) = 0;
  // The service's user-session source exists.
  virtual bool has_user_session_source() const = 0;
  // Who sits at the console now: uid 0 and an empty name when nobody.
  virtual std::uint32_t console_uid() = 0;
  virtual base::string_t console_user_name() = 0;
  // The name of an account, "<unknown>" when it cannot be read.
  virtual base::string_t user_name_of(std::uint32_t uid) = 0;
  // The picture and display name a user's frontend reported; false when none.
  virtual bool user_identity(std::uint32_t uid, user_identity_t& identity) = 0;
  // To the service's own link with the first process of `role` and
  // `sub_id`, as a packet for session `session_id`; false when none is joined.
  virtual bool forward_to_process(std::int32_t role, std::uint32_t sub_id, std::uint32_t session_id,
                                  const base::auto_acquire_t<tqnet::packet_t>& packet) {
    static_cast<void>(role);
    static_cast<void>(sub_id);
    static_cast<void>(session_id);
    static_cast<void>(packet);
    return false;
  }
  // Over the service's main relay connection; false without one.
  virtual bool send_to_relay(const base::auto_acquire_t<tqnet::packet_t>& packet) {
    static_cast<void>(packet);
    return false;
  }
  // A command for the screen-recording service from the session process of
  // `uid` (the user the kernel vouched for); false when the service has no
  // such service or refuses the command.
  virtual bool screen_recording_request(const screen_recording_packet_t& packet,
                                        std::uint32_t uid) {
    static_cast<void>(packet);
    static_cast<void>(uid);
    return false;
  }
  // The account token of the user's account information; empty when the
  // service has none. Never logged.
  virtual base::auto_blob_t account_token(std::uint32_t uid) {
    static_cast<void>(uid);
    return base::auto_blob_t();
  }
  // The relay's time in milliseconds since 1970; 0 when it cannot be had.
  virtual std::uint64_t server_time_ms() { return 0; }
  // The machine's side of a remote restart; null: every restart is refused.
  virtual i_machine_restart_t* machine() { return nullptr; }
  // The bound of the tunnel connections of all the service's sessions;
  // null: each session's own bound only.
  virtual tunnel_budget_t* tunnel_budget() { return nullptr; }
  // A peer's invitation token may be checked: an invitation service runs
  // and its sending and accepting switches are on.
  virtual bool has_invitation_service() const { return false; }
  // The incoming run chose the session's user; the service may count by it.
  virtual void session_user_chosen(std::uint32_t uid, std::uint32_t session_id) {
    static_cast<void>(uid);
    static_cast<void>(session_id);
  }
};

}  // namespace app
