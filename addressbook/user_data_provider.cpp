#include "addressbook/user_data_provider.h"

#include <exception>

#include "addressbook/notification_directory.h"
#include "relay/link/relay_events.h"
#include "relay/socket/conn_manager.h"

namespace app {

void user_data_face_t::on_request_notify(const quiver::guid_t& id,
                                         const spine::subscriber_ref_t& s) {
  // Only its own class: a request for a base class is somebody else's.
  const user_data_notification_ref_t held = latest_;
  if (id != user_data_notification_t::interface_id || !held || !s) return;
  s->on_notify(spine::value_ref_t(held.get()));
}

user_data_provider_t::user_data_provider_t(tqnet::connection_mgr_t* manager)
    : network_service_t(true, base::string_t(), false),
      manager_(manager),
      face_(new user_data_face_t()) {
  register_user_data_factories();
}

user_data_provider_t::~user_data_provider_t() = default;

void user_data_provider_t::on_started() {
  if (manager_ != nullptr) {
    if (const auto relay = manager_->get_relay_conn()) relay->add_listener(fiber());
  }
  register_at_root();
}

void user_data_provider_t::on_stopped() {
  if (manager_ != nullptr) {
    if (const auto relay = manager_->get_relay_conn()) relay->remove_listener(fiber(), true);
  }
  if (registered_at_) {
    try {
      registered_at_->notification_unregister_provider(
          user_data_notification_t::interface_id,
          spine::provider_ref_t(static_cast<spine::i_notification_provider_t*>(face_.get())));
    } catch (const std::exception&) {
      // The root's actor has gone already, and the registration with it.
    }
    registered_at_.reset();
  }
}

void user_data_provider_t::register_at_root() {
  if (registered_at_) return;
  registered_at_ = find_notification_service(notification_root);
  if (!registered_at_) return;
  registered_at_->notification_register_provider(
      user_data_notification_t::interface_id,
      spine::provider_ref_t(static_cast<spine::i_notification_provider_t*>(face_.get())));
}

void user_data_provider_t::handle_message(const fiber::msg_ref_t& msg) {
  const auto* user = fiber::msg_cast<tqnet::user_data_msg_t>(msg);
  if (user == nullptr) return;
  user_data_notification_ref_t made(new user_data_notification_t());
  made->client_id = user->client_id;
  made->alias = user->alias;
  face_->set_latest(made);
  register_at_root();
  // Every message is published, the same id and alias again too.
  if (const auto root = find_notification_service(notification_root)) {
    root->notify(spine::value_ref_t(made.get()));
  }
}

}  // namespace app
