#include "addressbook/user_notification_actor.h"

#include "addressbook/notification_directory.h"
#include "addressbook/notification_service.h"
#include "base/logging/logger.h"

namespace app {

user_notification_actor_t::user_notification_actor_t(std::uint32_t user,
                                                     const fiber::fiber_ref_t& host)
    : network_service_t(true, base::string_t::format("notifications_u%u", user), true),
      user_(user),
      host_(host) {
  set_ipc_home(user);
}

user_notification_actor_t::~user_notification_actor_t() = default;

void user_notification_actor_t::on_started() {
  service_ = spine::notification_service_ref_t(new notification_service_t(user_));
  if (!publish_notification_service(user_, service_.get())) {
    base::logger_t("notifications")
        .warning("The notification service of user %u is unreachable", user_);
  }
  if (host_) fiber::post(host_.get(), fiber::msg_ref_t(new user_notifications_ready_msg_t(user_)));
}

void user_notification_actor_t::on_stopped() {
  if (auto* service = static_cast<notification_service_t*>(service_.get())) service->detach();
  service_.reset();
}

}  // namespace app
