#include "addressbook/notification_directory.h"

#include "addressbook/notification_values.h"
#include "base/logging/logger.h"
#include "pluginhost/register.h"
#include "rpc/apartments/local_storages.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("notifications");
  return log;
}

}  // namespace

quiver::guid_t notification_service_key(std::int64_t user) {
  const quiver::guid_t root = spine::i_notification_service_t::interface_id;
  if (user == notification_root) return root;
  return quiver::per_user_key(root, static_cast<std::uint32_t>(user));
}

spine::notification_service_ref_t find_notification_service(std::int64_t user) {
  if (!quiver::get_runtime()) {
    logger().verbose("No runtime to find the notification service of %lld in",
                     static_cast<long long>(user));
    return {};
  }
  try {
    return quiver::query<spine::i_notification_service_t>(
        quiver::find_locally(notification_service_key(user)).get());
  } catch (const quiver::except_t& e) {
    logger().verbose("Notification service of %lld not found: %s", static_cast<long long>(user),
                     quiver::result_name(e.code()));
  }
  return {};
}

bool publish_notification_service(std::int64_t user, spine::i_notification_service_t* service) {
  if (!quiver::get_runtime() || service == nullptr) {
    logger().verbose("No runtime to publish the notification service of %lld in",
                     static_cast<long long>(user));
    return false;
  }
  try {
    return quiver::publish_locally(notification_service_key(user),
                                   spine::i_notification_service_t::interface_id, service);
  } catch (const quiver::except_t& e) {
    logger().verbose("Notification service of %lld not published: %s", static_cast<long long>(user),
                     quiver::result_name(e.code()));
    return false;
  }
}

void register_notification_interfaces() {
  spine::register_factories();
  register_user_data_factories();
}

}  // namespace app
