#pragma once
// The session host behind the admission: each admitted request becomes a
// host on the admission's fiber, over the request's connection and a fresh
// IPC socket for its session process. The service core reaches it through
// its incoming runner interface; this folder builds on service/core, never
// the other way round.

#include <memory>

#include "service/core/session_runners.h"
#include "service/host/core_machine_restart.h"
#include "service/host/host_services.h"
#include "service/host/ipc_session_process_env.h"
#include "service/host/session_steps.h"

namespace app {

// The service core as a session host sees it.
class core_host_services_t : public i_host_services_t {
 public:
  // `entry`: the host's entry in the core's session list, when it has one.
  explicit core_host_services_t(service_core_t& core, session_entry_t* entry = nullptr)
      : core_(core), entry_(entry), machine_(core) {}

  config::config_provider_t* provider() override;
  bool is_system_wide() const override;
  bool has_invitation_service() const override;
  bool send_to_processes(std::int32_t role, std::uint32_t sub_id,
                         const base::auto_acquire_t<tqnet::packet_t>& packet, bool all) override;
  base::upid_t run_script(const base::string_t& script, std::uint32_t option) override;
  bool process_alive(std::int32_t role, std::uint32_t uid) override;
  // No user-session source is built: the console user's session.
  bool session_user(std::uint32_t&) override { return false; }
  bool has_user_session_source() const override { return false; }
  std::uint32_t console_uid() override;
  base::string_t console_user_name() override;
  base::string_t user_name_of(std::uint32_t uid) override;
  // The frontends' reported identities are not kept yet.
  bool user_identity(std::uint32_t, user_identity_t&) override { return false; }
  void session_user_chosen(std::uint32_t uid, std::uint32_t session_id) override;
  bool forward_to_process(std::int32_t role, std::uint32_t sub_id, std::uint32_t session_id,
                          const base::auto_acquire_t<tqnet::packet_t>& packet) override;
  bool send_to_relay(const base::auto_acquire_t<tqnet::packet_t>& packet) override;
  bool screen_recording_request(const screen_recording_packet_t& packet,
                                std::uint32_t uid) override;
  base::auto_blob_t account_token(std::uint32_t uid) override;
  std::uint64_t server_time_ms() override;
  i_machine_restart_t* machine() override { return &machine_; }
  tunnel_budget_t* tunnel_budget() override;

 private:
  service_core_t& core_;
  session_entry_t* entry_;
  core_machine_restart_t machine_;
};

// What an incoming run takes from the service besides the request.
struct incoming_host_parts_t {
  i_host_services_t* services = nullptr;
  // Null: no session process can be started (the stand-in's refusal).
  ipc_namespace_t* ns = nullptr;
  // The backend of a user, reused or started; its pid, or 0.
  ipc_session_process_env_t::starter_t start_backend;
  // A frontend of a user that takes over a switched session; its pid, or 0.
  ipc_session_process_env_t::frontend_starter_t start_frontend;
};

// The service's ways to a user's processes for the session process steps:
// its backend (reused or started), a frontend asked to take a session
// (started first in a per-user service when none runs), and the backend's
// own link to the service.
ipc_session_process_env_t::starter_t core_backend_starter(service_core_t& core);
ipc_session_process_env_t::frontend_starter_t core_frontend_starter(service_core_t& core);
ipc_session_process_env_t::backend_sender_t backend_sender_of(i_host_services_t& services);

// One admitted request as a session host on the calling fiber, over the
// request's connection and a fresh IPC socket for its session process.
// The entry takes client packets for the session (its fiber) while it runs.
std::uint32_t run_incoming_host(const incoming_host_parts_t& parts, i_session_steps_t& steps,
                                session_entry_t& entry, const admitted_request_t& session);

class host_incoming_runner_t : public i_incoming_session_runner_t {
 public:
  // Null steps: the authentication dialogue, and the stand-in of the
  // session process.
  explicit host_incoming_runner_t(std::shared_ptr<i_session_steps_t> steps = nullptr);
  std::uint32_t run_incoming(service_core_t& core, session_entry_t& entry,
                             const admitted_request_t& session) override;

 private:
  std::shared_ptr<i_session_steps_t> steps_;
};

}  // namespace app
