#include "pluginhost/notification_lookup.h"

#include "base/logging/logger.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace spine {

namespace {

base::logger_t& logger() {
  static base::logger_t log("notifications");
  return log;
}

}  // namespace

quiver::guid_t notification_service_key(std::int64_t user) {
  const quiver::guid_t root = i_notification_service_t::interface_id;
  if (user == notification_root) return root;
  return quiver::per_user_key(root, static_cast<std::uint32_t>(user));
}

notification_service_ref_t find_notification_service(std::int64_t user) {
  if (!quiver::get_runtime()) {
    logger().verbose("No runtime to find the notification service of %lld in",
                     static_cast<long long>(user));
    return {};
  }
  try {
    return quiver::query<i_notification_service_t>(
        quiver::find_locally(notification_service_key(user)).get());
  } catch (const quiver::except_t& e) {
    logger().verbose("Notification service of %lld not found: %s", static_cast<long long>(user),
                     quiver::result_name(e.code()));
  }
  return {};
}

}  // namespace spine
