#pragma once
// The network service that turns each client id and alias the relay
// connection reports (user_data_msg_t) into a user-data notification for the
// root notification service, and hands the latest one to a subscriber that
// asks for the current value. It registers itself as the root's provider of
// that class, so a request at any user's service reaches it.

#include "addressbook/notification_values.h"
#include "app/objects/network_service.h"
#include "pluginhost/notification.h"

namespace tqnet {
class connection_mgr_t;
}

namespace app {

// The provider's face towards the notification services: it outlives the
// provider for as long as a service holds it, and answers with the latest.
class user_data_face_t final : public quiver::object_t<spine::i_notification_provider_t> {
 public:
  void on_request_notify(const quiver::guid_t& id, const spine::subscriber_ref_t& s) override;
  void set_latest(const user_data_notification_ref_t& latest) { latest_ = latest; }
  user_data_notification_ref_t latest() const { return latest_; }

 private:
  user_data_notification_ref_t latest_;
};

class user_data_provider_t final : public network_service_t {
 public:
  // `manager` gives the relay connection; null: nothing is heard.
  explicit user_data_provider_t(tqnet::connection_mgr_t* manager);
  ~user_data_provider_t() override;

  user_data_notification_ref_t latest() const { return face_->latest(); }

 protected:
  void on_started() override;
  void on_stopped() override;
  void handle_message(const fiber::msg_ref_t& msg) override;

 private:
  // At the root, once it is found.
  void register_at_root();

  tqnet::connection_mgr_t* manager_;
  base::auto_acquire_t<user_data_face_t> face_;
  spine::notification_service_ref_t registered_at_;
};

}  // namespace app
