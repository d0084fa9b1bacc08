/*
 * Builds the factory through which run_service creates the service object, then runs the service
 * with it. Each call of the factory fills a fresh set of options with timings, runners and service
 * makers, and moves it into either the system-wide core or the per-user core.
 */
#include "service/host/service_route.h"

#include <memory>

#include "service/core/service_core.h"
#include "service/core/system_service_core.h"
#include "service/handler/message_handler.h"
#include "service/host/incoming_runner.h"
#include "service/host/outgoing_runner.h"
#include "service/host/recording_runner.h"
#include "service/invitations/invitation_service.h"
#include "service/wol/wol_service.h"

namespace app {

int run_service_route(bool system_wide) {
  // The lambda captures nothing: the core is chosen by the `wide` flag it is called with, not by
  // system_wide, and the first process id goes unused.
  const service_factory_t make = [](bool wide, const base::upid_t&, const base::upid_t& self) {
    service_options_t options;
    options.idle_ms = service_idle_ms();
    options.ipc_first_packet_ms = service_ipc_first_packet_ms();
    options.online_poll_ms = service_online_poll_ms();
    options.device_id_time_divisor = service_device_id_time_divisor();
    options.support_queue_renewal_ms = service_support_queue_renewal_ms();
    options.incoming = std::make_shared<host_incoming_runner_t>();
    options.outgoing = std::make_shared<host_outgoing_runner_t>();
    options.wol = make_wol_service;
    options.invitations = make_invitation_service;
    message_handler_options_t handler;
    handler.account_provider_wait_ms = service_account_provider_wait_ms();
    handler.recording_runner = std::make_shared<host_recording_runner_t>();
    // The handler's options must be complete by here, since they are moved away.
    options.links = make_message_handler(std::move(handler));
    if (wide) {
      return std::unique_ptr<i_service_object_t>(
          new system_service_core_t(nullptr, self, std::move(options)));
    }
    return std::unique_ptr<i_service_object_t>(
        new service_core_t(nullptr, false, self, std::move(options)));
  };
  return run_service(system_wide, make, service_ipc_prefix());
}

}  // namespace app
