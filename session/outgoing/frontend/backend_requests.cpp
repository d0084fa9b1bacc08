#include "session/outgoing/frontend/backend_requests.h"

#include <unistd.h>

#include "app/frontend/frontend.h"
#include "app/ipc/ipc_role.h"
#include "base/net/host_info.h"

namespace app {

namespace {

constexpr std::uint32_t backend_request_find = 0;
constexpr std::uint32_t backend_request_window = 1;
constexpr std::uint32_t backend_request_self = 2;
constexpr std::uint32_t backend_request_accept = 3;

base::upid_t live_process(const base::upid_t& process) {
  return process.is_valid() && process.is_alive() ? process : base::upid_t();
}

}  // namespace

backend_requests_t::backend_requests_t(frontend_t& frontend, const base::upid_t& self,
                                       hooks_t hooks)
    : frontend_(frontend), self_(self), hooks_(std::move(hooks)), logger_("frontend") {}

void backend_requests_t::answer(const backend_process_packet_t& request) {
  ipc_endpoint_t& link = *frontend_.ipc_endpoint();
  switch (request.kind) {
    case backend_request_find:
      backend_ = find_or_start_backend(request.user);
      link.send(backend_process_packet_t(request.user, backend_, base::upid_t(), false,
                                         backend_request_find));
      break;
    case backend_request_window:
      link.send(backend_process_packet_t(request.user, base::upid_t(), base::upid_t(),
                                         hooks_.has_sessions(), backend_request_window));
      break;
    case backend_request_self:
      link.send(backend_process_packet_t(request.user, base::upid_t(), self_, false,
                                         backend_request_self));
      break;
    case backend_request_accept: {
      // Answered once the endpoint is open, from the control thread (a
      // worker must not wait for it).
      hooks_.want_accept();
      const std::uint32_t user = request.user;
      frontend_.dispatcher().run_on_control_thread(base::ret_method_t<void>([this, user] {
        hooks_.open_accept();
        frontend_.ipc_endpoint()->send(
            backend_process_packet_t(user, base::upid_t(), self_, false, backend_request_accept));
      }));
      break;
    }
    default:
      break;
  }
}

base::upid_t backend_requests_t::find_or_start_backend(std::uint32_t user) {
  ipc_namespace_t& ns = *frontend_.ipc_namespace();
  const std::uint32_t own = static_cast<std::uint32_t>(::geteuid());
  const std::uint32_t wanted = ns.is_global() ? base::console_user_uid() : user;
  if (wanted != own) {
    // A backend runs as the user whose desktop it serves: never start one
    // on somebody else's behalf.
    logger_.warning("A backend for user %u was asked of user %u's frontend", wanted, own);
    return base::upid_t();
  }
  if (const base::upid_t found = live_process(ns.find(ipc_role_backend, own)); found.is_valid()) {
    logger_.info("backend %u runs already", found.pid);
    return found;
  }
  if (!hooks_.spawn_backend) return base::upid_t();
  const std::uint32_t pid = hooks_.spawn_backend();
  if (pid == 0) {
    logger_.error("The backend could not be started");
    return base::upid_t();
  }
  const base::upid_t started(pid);
  if (!ns.register_process(ipc_role_backend, started)) {
    logger_.error("The started backend %u could not be registered", pid);
  }
  logger_.info("backend %u started", pid);
  return started;
}

}  // namespace app
