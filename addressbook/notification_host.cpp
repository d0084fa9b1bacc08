#include "addressbook/notification_host.h"

#include <mutex>

#include "addressbook/notification_directory.h"
#include "addressbook/notification_service.h"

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
  // The services watch this actor's runtime, which ends with it.
  const spine::notification_service_ref_t held = root();
  if (auto* service = static_cast<notification_service_t*>(held.get())) service->detach();
}

void notification_host_t::handle_message(const fiber::msg_ref_t& msg) {
  const auto* ensure = fiber::msg_cast<ensure_notification_service_msg_t>(msg);
  if (ensure == nullptr) return;
  const std::uint32_t user = ensure->user;
  if (find_notification_service(user)) return;
  const spine::notification_service_ref_t root_service = root();
  auto* root_object = static_cast<notification_service_t*>(root_service.get());
  if (root_object == nullptr) return;
  spine::notification_service_ref_t made(new notification_service_t(user));
  root_object->attach_child(user, made);
  publish_notification_service(user, made.get());
}

}  // namespace app
