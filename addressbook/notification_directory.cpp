#include "addressbook/notification_directory.h"

#include "addressbook/notification_values.h"
#include "base/logging/logger.h"
#include "pluginhost/notification_lookup.h"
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
  return spine::notification_service_key(user);
}

spine::notification_service_ref_t find_notification_service(std::int64_t user) {
  return spine::find_notification_service(user);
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
