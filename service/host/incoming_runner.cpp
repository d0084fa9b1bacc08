#include "service/host/incoming_runner.h"

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "base/net/host_info.h"
#include "channels/recording/screen_recording_service.h"
#include "config/store/app_interfaces.h"
#include "protocol/peer/auth_packets.h"
#include "service/core/backend_launcher.h"
#include "service/core/script_runner.h"
#include "service/core/service_core.h"
#include "service/core/service_records.h"
#include "service/host/auth_steps.h"
#include "service/host/real_links.h"
#include "service/host/session_host.h"

namespace app {

config::config_provider_t* core_host_services_t::provider() { return core_.provider(); }

bool core_host_services_t::is_system_wide() const { return core_.is_system_wide(); }

bool core_host_services_t::has_invitation_service() const {
  i_invitation_host_t* service = core_.invitations();
  return service != nullptr && service->tokens_usable();
}

bool core_host_services_t::send_to_processes(std::int32_t role, std::uint32_t sub_id,
                                             const base::auto_acquire_t<tqnet::packet_t>& packet,
                                             bool all) {
  return core_.send_to_processes(role, sub_id, packet, all);
}

base::upid_t core_host_services_t::run_script(const base::string_t& script, std::uint32_t option) {
  return launch_script(script, option != 0);
}

bool core_host_services_t::process_alive(std::int32_t role, std::uint32_t uid) {
  ipc_namespace_t* ns = core_.ipc_namespace();
  if (ns == nullptr) return false;
  const base::upid_t process = ns->find(static_cast<std::uint32_t>(role), uid);
  return process.is_valid() && process.is_alive();
}

std::uint32_t core_host_services_t::console_uid() { return base::console_user_uid(); }

base::string_t core_host_services_t::console_user_name() { return base::console_user_name(); }

base::string_t core_host_services_t::user_name_of(std::uint32_t uid) {
  return base::user_name_of_uid(uid);
}

void core_host_services_t::session_user_chosen(std::uint32_t uid, std::uint32_t session_id) {
  if (entry_ == nullptr) return;
  entry_->user_id = uid;
  entry_->session_number = session_id;
}

bool core_host_services_t::forward_to_process(std::int32_t role, std::uint32_t sub_id,
                                              std::uint32_t session_id,
                                              const base::auto_acquire_t<tqnet::packet_t>& packet) {
  return core_.forward_to_process(role, sub_id, session_id, packet);
}

bool core_host_services_t::send_to_relay(const base::auto_acquire_t<tqnet::packet_t>& packet) {
  const tqnet::main_relay_conn_ref_t relay = core_.relay_conn();
  if (!relay) return false;
  relay->queue_packet(packet);
  return true;
}

bool core_host_services_t::screen_recording_request(const screen_recording_packet_t& packet,
                                                    std::uint32_t uid) {
  screen_recording_service_t* service = core_.screen_recording();
  return service != nullptr && service->handle_request(packet, uid);
}

base::auto_blob_t core_host_services_t::account_token(std::uint32_t uid) {
  account::account_info_t info;
  if (!core_.get_account_info(uid, info)) return base::auto_blob_t();
  // A copy of its own: the record's bytes are the cache's too, and the
  // caller may wipe what it gets.
  return info.token.clone();
}

tunnel_budget_t* core_host_services_t::tunnel_budget() { return &core_.tunnel_budget(); }

std::uint64_t core_host_services_t::server_time_ms() {
  const tqnet::main_relay_conn_ref_t relay = core_.relay_conn();
  std::uint64_t time_ms = 0;
  if (!relay || !result_is_success(relay->query_numeric_value(time_ms))) return 0;
  return time_ms;
}

std::uint32_t run_incoming_host(const incoming_host_parts_t& parts, i_session_steps_t& steps,
                                session_entry_t& entry, const admitted_request_t& session) {
  entry.host_kind = session_kind_incoming;
  const session_request_packet_t& packet = *session.request;
  host_request_t request;
  request.session_type = static_cast<std::uint32_t>(packet.session_kind);
  request.request_flags = packet.request_flags;
  request.request_id = packet.request_id;
  request.peer_text_map = packet.properties;

  i_host_services_t& services = *parts.services;
  ipc_process_channel_t process;
  nyx_peer_link_t peer(session.socket, session.buffer, session.peer);

  session_host_t host(services, steps, request);
  std::unique_ptr<ipc_session_process_env_t> process_env;
  if (parts.ns != nullptr) {
    process_env = std::make_unique<ipc_session_process_env_t>(
        *parts.ns, process.socket, process.writer, parts.start_backend, backend_sender_of(services),
        parts.start_frontend);
    host.set_process_env(process_env.get());
  }
  incoming_request_t incoming;
  incoming.peer = &peer;
  incoming.process = &process.link;
  incoming.peer_identity = packet.identity;
  incoming.peer_version = session.version;
  incoming.peer_capabilities = packet.capabilities;
  // The admission ran the support-session policy before handing it over.
  incoming.admitted_support = true;
  incoming.permitted_support = session.support_permitted;

  // Client packets for the session find the host while it runs; whatever
  // way the run ends, they stop coming before the host is gone.
  struct fiber_entry_t {
    session_entry_t& entry;
    ~fiber_entry_t() { entry.fiber = nullptr; }
  } taken{entry};
  entry.fiber = fiber::current();
  std::uint32_t uid = 0;
  return host.run_incoming(incoming, uid);
}

host_incoming_runner_t::host_incoming_runner_t(std::shared_ptr<i_session_steps_t> steps)
    : steps_(steps ? std::move(steps) : std::make_shared<auth_session_steps_t>()) {}

std::uint32_t host_incoming_runner_t::run_incoming(service_core_t& core, session_entry_t& entry,
                                                   const admitted_request_t& session) {
  core_host_services_t services(core, &entry);
  incoming_host_parts_t parts;
  parts.services = &services;
  parts.ns = core.ipc_namespace();
  parts.start_backend = core_backend_starter(core);
  parts.start_frontend = core_frontend_starter(core);
  return run_incoming_host(parts, *steps_, entry, session);
}

ipc_session_process_env_t::starter_t core_backend_starter(service_core_t& core) {
  return [&core](std::uint32_t uid, bool elevated) {
    const process_start_info_t info(elevated ? process_start_info_t::mode_elevated
                                             : process_start_info_t::mode_normal);
    return static_cast<std::int32_t>(core.start_backend(static_cast<std::int32_t>(uid), info).pid);
  };
}

ipc_session_process_env_t::backend_sender_t backend_sender_of(i_host_services_t& services) {
  return [&services](std::uint32_t uid, const base::auto_acquire_t<tqnet::packet_t>& announce) {
    return services.send_to_processes(session_host_t::process_role, uid, announce, false);
  };
}

ipc_session_process_env_t::frontend_starter_t core_frontend_starter(service_core_t& core) {
  return [&core](std::uint32_t uid) -> std::int32_t {
    backend_launcher_t* launcher = core.backend_launcher();
    if (launcher == nullptr) return 0;
    return static_cast<std::int32_t>(launcher->start_via_frontend(uid, 1).pid);
  };
}

}  // namespace app
