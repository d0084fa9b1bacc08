#include "addressbook/notification_directory.h"

#include "addressbook/notification_values.h"
#include "base/logging/logger.h"
#include "pluginhost/register.h"
#include "rpc/apartments/inproc_storage.h"
#include "rpc/apartments/ipc_storage.h"
#include "rpc/core/except.h"
#include "rpc/core/runtime.h"

namespace app {

namespace {

base::logger_t& logger() {
  static base::logger_t log("notifications");
  return log;
}

template <class storage_t>
base::auto_acquire_t<storage_t> storage(const quiver::unknown_ref_t& object) {
  return quiver::query<storage_t>(object.get());
}

}  // namespace

quiver::guid_t notification_service_key(std::int64_t user) {
  const quiver::guid_t root = spine::i_notification_service_t::interface_id;
  if (user == notification_root) return root;
  // Both sums wrap: the key is defined modulo 2^64.
  return quiver::guid_t{root.first + 1, root.second + static_cast<std::uint32_t>(user)};
}

spine::notification_service_ref_t find_notification_service(std::int64_t user) {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime) {
    logger().verbose("No runtime to find the notification service of %lld in",
                     static_cast<long long>(user));
    return {};
  }
  const quiver::guid_t key = notification_service_key(user);
  try {
    if (auto inproc =
            storage<quiver_impl::i_inproc_object_storage_t>(runtime->get_inproc_object_storage())) {
      if (auto found = quiver::query<spine::i_notification_service_t>(inproc->get_object(key)))
        return found;
    }
    if (auto interproc = storage<quiver_impl::i_interproc_object_storage_t>(
            runtime->get_interproc_object_storage())) {
      return quiver::query<spine::i_notification_service_t>(interproc->get_object(key));
    }
  } catch (const quiver::except_t& e) {
    logger().verbose("Notification service of %lld not found: %s", static_cast<long long>(user),
                     quiver::result_name(e.code()));
  }
  return {};
}

bool publish_notification_service(std::int64_t user, spine::i_notification_service_t* service) {
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (!runtime || service == nullptr) {
    logger().verbose("No runtime to publish the notification service of %lld in",
                     static_cast<long long>(user));
    return false;
  }
  const quiver::guid_t key = notification_service_key(user);
  const quiver::guid_t iid = spine::i_notification_service_t::interface_id;
  try {
    auto inproc =
        storage<quiver_impl::i_inproc_object_storage_t>(runtime->get_inproc_object_storage());
    auto interproc =
        storage<quiver_impl::i_interproc_object_storage_t>(runtime->get_interproc_object_storage());
    const bool in_process = inproc && inproc->set_object(key, iid, service);
    const bool between = interproc && interproc->set_object(key, iid, service);
    return in_process && between;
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
