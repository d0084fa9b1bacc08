#include "app/startup/service_runner.h"

#include <mutex>
#include <optional>

#include "app/ipc/ipc_namespace.h"
#include "app/startup/console_user_watch.h"
#include "app/startup/power_watch.h"
#include "base/logging/logger.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t instance("service_runner");
  return instance;
}

// The two published service objects of the Part, behind one lock.
struct published_t {
  std::mutex lock;
  i_service_object_t* system_service = nullptr;
  i_service_object_t* local_service = nullptr;
};

published_t& published() {
  static published_t instance;
  return instance;
}

// Publishes `service` for the time it runs.
void run_published(i_service_object_t* service, bool system_wide) {
  published_t& p = published();
  i_service_object_t*& slot = system_wide ? p.system_service : p.local_service;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    slot = service;
  }
  service->run();
  std::lock_guard<std::mutex> guard(p.lock);
  slot = nullptr;
}

}  // namespace

int run_service(bool system_wide, const service_factory_t& make_service,
                const base::string_t& prefix) {
  ipc_namespace_t ipc(false);
  const base::upid_t empty;
  const base::upid_t self(base::current_pid());

  // The system-wide service keeps its data directories with whoever sits
  // at the console; both hear of sleep and wake from logind.
  const power_watch_t power_watch(on_power_message);
  std::optional<console_user_watch_t> console_watch;
  if (system_wide) console_watch.emplace([](uint32_t) { on_console_user_changed(); });

  if (system_wide) {
    logger().info("Starting the system-wide service");
    // Only a service the kernel shows running as root counts, not whatever
    // the table holds.
    const bool created = ipc.create(prefix, true);
    if (created && ipc.find_service(prefix).is_valid() && ipc.is_global()) {
      logger().info("A system-wide service runs already");
    } else {
      std::unique_ptr<i_service_object_t> service = make_service(true, empty, self);
      run_published(service.get(), true);
    }
  } else {
    logger().info("Starting the per-user service");
    std::unique_ptr<i_service_object_t> service = make_service(false, empty, self);
    run_published(service.get(), false);
  }
  ipc.close();
  logger().info("Service ended");
  return 0;
}

void on_power_message(power_message_t message) {
  published_t& p = published();
  std::lock_guard<std::mutex> guard(p.lock);
  for (i_service_object_t* service : {p.system_service, p.local_service}) {
    if (service == nullptr) continue;
    if (message == power_message_t::will_sleep) {
      service->on_system_sleep();
    } else {
      service->on_system_wake();
    }
  }
}

}  // namespace app
