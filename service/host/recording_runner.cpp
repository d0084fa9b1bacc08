#include "service/host/recording_runner.h"

#include "app/ipc/framed_packet_writer.h"
#include "app/ipc/ipc_socket.h"
#include "channels/recording/screen_recording_service.h"
#include "service/core/service_core.h"
#include "service/host/incoming_runner.h"
#include "service/host/local_session.h"
#include "service/host/null_session_steps.h"
#include "service/host/real_links.h"
#include "service/host/session_host.h"

namespace app {

namespace {

constexpr std::uint32_t recording_session_type = 0x111;
constexpr std::uint32_t recording_service_version = 4;

class core_recordings_t : public i_recording_sessions_t {
 public:
  explicit core_recordings_t(service_core_t& core) : core_(core) {}
  void session_started(std::uint32_t uid, bool terminal, i_capture_host_t& host) override {
    if (screen_recording_service_t* service = core_.screen_recording()) {
      service->on_host_attached(uid, terminal, &host);
    }
  }
  void session_ended(std::uint32_t uid) override {
    if (screen_recording_service_t* service = core_.screen_recording()) {
      service->on_host_changed(uid, nullptr);
    }
  }

 private:
  service_core_t& core_;
};

}  // namespace

void host_recording_runner_t::run_recording(service_core_t& core, session_entry_t& entry,
                                            std::uint32_t mode, std::uint32_t user) {
  entry.host_kind = session_kind_recording;
  core_host_services_t services(core, &entry);
  null_session_steps_t steps;
  host_request_t request;
  request.session_type = recording_session_type;
  ipc_process_channel_t process;
  no_peer_link_t peer;
  session_host_t host(services, steps, request);
  host.bind(session_kind_recording, &peer, &process.link);
  host.register_packet_types(false);
  ipc_namespace_t* ns = core.ipc_namespace();
  if (ns == nullptr) {
    host.log().error("No IPC namespace for a recording session");
    return;
  }
  const auto env = std::make_unique<ipc_session_process_env_t>(
      *ns, process.socket, process.writer, core_backend_starter(core), backend_sender_of(services));
  host.set_process_env(env.get());
  local_session_request_t local;
  local.peer_version = recording_service_version;
  local.mode = mode;
  local.capabilities = host.local_capabilities();
  local.uid = user;
  core_recordings_t recordings(core);
  run_local_session(host, *env, local, &recordings);
}

}  // namespace app
