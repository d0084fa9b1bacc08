#pragma once
// Subscribers and providers of the notification tests: each writes what
// reached it into a shared log as "name:detail".

#include <string>
#include <vector>

#include "addressbook/notification_values.h"
#include "pluginhost/notification.h"

namespace app::test {

using log_t = std::vector<std::string>;

inline std::string describe(const spine::value_ref_t& value) {
  if (auto data = quiver::query<user_data_notification_t>(value.get())) {
    return std::to_string(data->client_id) + "/" + data->alias.c_str();
  }
  return quiver::query<network_notification_t>(value.get()) ? "network" : "value";
}

class subscriber_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  subscriber_t(log_t& log, std::string name) : log_(log), name_(std::move(name)) {}
  void on_notify(const spine::value_ref_t& value) override {
    log_.push_back(name_ + ":" + describe(value));
  }

 private:
  log_t& log_;
  std::string name_;
};

class provider_t final : public quiver::object_t<spine::i_notification_provider_t> {
 public:
  provider_t(log_t& log, std::string name) : log_(log), name_(std::move(name)) {}
  void on_request_notify(const quiver::guid_t&, const spine::subscriber_ref_t& s) override {
    log_.push_back(name_);
    if (!s) return;
    user_data_notification_ref_t value(new user_data_notification_t());
    value->client_id = 1;
    value->alias = name_.c_str();
    s->on_notify(spine::value_ref_t(value.get()));
  }

 private:
  log_t& log_;
  std::string name_;
};

inline user_data_notification_ref_t user_data(std::uint32_t id, const char* alias) {
  user_data_notification_ref_t made(new user_data_notification_t());
  made->client_id = id;
  made->alias = alias;
  return made;
}

}  // namespace app::test
