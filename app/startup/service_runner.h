#pragma once
// The service path's body: runs the per-user or the system-wide service
// object on the calling (main) thread until it stops, beside the threads
// that follow the console user and logind's sleep and wake. A second
// system-wide service, finding a live one registered, runs nothing.
//
// While a service object runs it is published for power messages; it is
// withdrawn under the same lock before it is destroyed, so a message can
// never reach a destroyed service.

#include <functional>
#include <memory>

#include "app/startup/power_watch.h"
#include "base/process/process.h"
#include "base/strings/string.h"

namespace app {

// What run_service needs of the service core.
class i_service_object_t {
 public:
  virtual ~i_service_object_t() = default;
  // Returns when the service stops.
  virtual void run() = 0;
  // Called from the notification thread; they only post to the service.
  virtual void on_system_sleep() = 0;
  virtual void on_system_wake() = 0;
};

// Builds the service object: system-wide or per user, with the empty
// process identifier and the own one.
using service_factory_t = std::function<std::unique_ptr<i_service_object_t>(
    bool system_wide, const base::upid_t& empty, const base::upid_t& self)>;

// Exit status 0 once the service (or the check for a running one) is done.
int run_service(bool system_wide, const service_factory_t& make_service,
                const base::string_t& prefix);

// Hands a power message to the published services: the system-wide one
// first, then the per-user one.
void on_power_message(power_message_t message);

}  // namespace app
