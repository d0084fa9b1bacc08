#include "addressbook/notification_host.h"

#include <unistd.h>

#include <mutex>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_service.h"
#include "addressbook/user_notification_actor.h"

namespace app {

notification_host_t::notification_host_t() : network_service_t(true, "notifications", true) {
  // Again here: the process's inter-process scope is set by now, and a
  // program that names no spine interface elsewhere links them in this way.
  register_notification_interfaces();
}

notification_host_t::~notification_host_t() = default;

void notification_host_t::ensure(std::uint32_t user) {
  const fiber::fiber_ref_t actor = fiber();
  if (actor)
    fiber::post(actor.get(), fiber::msg_ref_t(new ensure_notification_service_msg_t(user)));
}

spine::notification_service_ref_t notification_host_t::root() const {
  std::lock_guard<base::spinlock_t> guard(root_lock_);
  return root_;
}

void notification_host_t::on_started() {
  spine::notification_service_ref_t made(new notification_service_t(notification_root));
  spine::notification_service_ref_t old;
  {
    std::lock_guard<base::spinlock_t> guard(root_lock_);
    old = root_;
    root_ = made;
  }
  old.reset();
  publish_notification_service(notification_root, made.get());
}

void notification_host_t::on_stopped() {
  for (auto& [user, actor] : actors_) actor->stop();
  actors_.clear();
  // The services watch this actor's runtime, which ends with it.
  const spine::notification_service_ref_t held = root();
  if (auto* service = static_cast<notification_service_t*>(held.get())) service->detach();
}

void notification_host_t::attach(std::uint32_t user) {
  const spine::notification_service_ref_t root_service = root();
  auto* root_object = static_cast<notification_service_t*>(root_service.get());
  const spine::notification_service_ref_t child = find_notification_service(user);
  if (root_object != nullptr && child) root_object->attach_child(user, child);
}

void notification_host_t::handle_message(const fiber::msg_ref_t& msg) {
  if (const auto* ready = fiber::msg_cast<user_notifications_ready_msg_t>(msg)) {
    attach(ready->user);
    return;
  }
  const auto* ensure = fiber::msg_cast<ensure_notification_service_msg_t>(msg);
  if (ensure == nullptr) return;
  const std::uint32_t user = ensure->user;
  if (actors_.count(user) != 0 || find_notification_service(user)) return;
  if (::geteuid() == 0 && user != 0) {
    // Root's objects are no other user's to open: that user's service
    // lives among the user's own.
    auto actor = std::make_unique<user_notification_actor_t>(user, fiber());
    actor->start();
    actors_[user] = std::move(actor);
    return;
  }
  const spine::notification_service_ref_t root_service = root();
  auto* root_object = static_cast<notification_service_t*>(root_service.get());
  if (root_object == nullptr) return;
  spine::notification_service_ref_t made(new notification_service_t(user));
  root_object->attach_child(user, made);
  publish_notification_service(user, made.get());
}

}  // namespace app
