#pragma once
// Where notification services are found: the root under the service
// interface's own id, user u's under {first word + 1, second word + u}, in
// the calling runtime's in-process storage and then its inter-process one.
// Every process that posts or subscribes finds them so.

#include <cstdint>

#include "pluginhost/notification.h"

namespace spine {

// The root service's user.
inline constexpr std::int64_t notification_root = -1;

// The key of `user`'s service (notification_root for the root's).
quiver::guid_t notification_service_key(std::int64_t user);

// Empty when none is published, or the caller has no runtime.
notification_service_ref_t find_notification_service(std::int64_t user);

}  // namespace spine
