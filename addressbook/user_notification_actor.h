#pragma once
// A user's notification service in a system-wide service running as root:
// an actor of its own whose inter-process calls travel through objects
// among that user's (their mailbox, events and storage table are the
// user's files, where nobody else can write), so that user's processes
// reach it and nobody else's do, while root's objects stay closed to them.
// It publishes the service when it starts and tells the host, which
// attaches it to the root.

#include <cstdint>

#include "app/objects/network_service.h"
#include "fiber/msg.h"
#include "pluginhost/notification.h"

namespace app {

// To the host: user's service is published.
class user_notifications_ready_msg_t : public fiber::message_t<user_notifications_ready_msg_t> {
 public:
  static constexpr const char msg_name[] = "user_notifications_ready_msg_t";
  explicit user_notifications_ready_msg_t(std::uint32_t u) : user(u) {}
  FIBER_MSG_FIELDS(user)
  std::uint32_t user;
};

class user_notification_actor_t final : public network_service_t {
 public:
  // `host` hears user_notifications_ready_msg_t.
  user_notification_actor_t(std::uint32_t user, const fiber::fiber_ref_t& host);
  ~user_notification_actor_t() override;

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t&) override {}

 private:
  std::uint32_t user_;
  fiber::fiber_ref_t host_;
  spine::notification_service_ref_t service_;
};

}  // namespace app
