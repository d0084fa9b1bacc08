#pragma once
// The service process's network service "notifications": its actor makes
// and publishes the root notification service when it starts, and a user's
// service on request, attached to the root. Every call to the services runs
// on the actor's fiber, but for another user's service in a service running
// as root: that one runs on an actor of its own among the user's objects
// (user_notification_actor.h).

#include <cstdint>
#include <map>
#include <memory>

#include "app/objects/network_service.h"
#include "base/sync/spinlock.h"
#include "fiber/msg.h"
#include "pluginhost/notification.h"

namespace app {
class user_notification_actor_t;
}

namespace app {

class ensure_notification_service_msg_t
    : public fiber::message_t<ensure_notification_service_msg_t> {
 public:
  static constexpr const char msg_name[] = "ensure_notification_service_msg_t";
  explicit ensure_notification_service_msg_t(std::uint32_t u) : user(u) {}
  FIBER_MSG_FIELDS(user)
  std::uint32_t user;
};

class notification_host_t final : public network_service_t {
 public:
  notification_host_t();
  ~notification_host_t() override;

  // From any fiber of the scheduler: user's service is made later, on the
  // actor, unless it exists. `user` is the kernel's word for a linked
  // process, never one a process names.
  void ensure(std::uint32_t user);
  // The root (empty before the actor started).
  spine::notification_service_ref_t root() const;

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  void attach(std::uint32_t user);

  mutable base::spinlock_t root_lock_;
  std::map<std::uint32_t, std::unique_ptr<user_notification_actor_t>> actors_;
  spine::notification_service_ref_t root_;
};

}  // namespace app
