#pragma once
// Where notification services are found: the root under the service
// interface's own id, user u's under {first word + 1, second word + u}, in
// the calling runtime's in-process storage and then its inter-process one.

#include <cstdint>

#include "pluginhost/notification_lookup.h"

namespace app {

// The root service's user.
inline constexpr std::int64_t notification_root = spine::notification_root;

// The key of `user`'s service (notification_root for the root's).
quiver::guid_t notification_service_key(std::int64_t user);

// Empty when none is published, or the caller has no runtime.
spine::notification_service_ref_t find_notification_service(std::int64_t user);

// Publishes in both storages; true only when both took it.
bool publish_notification_service(std::int64_t user, spine::i_notification_service_t* service);

// The notification interfaces' proxies and invokers, and the classes of the
// user-data notifications, for a process that calls or serves them.
void register_notification_interfaces();

}  // namespace app
