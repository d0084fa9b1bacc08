#pragma once
// Publish and subscribe for by-value notifications: the broker, its
// subscribers and its providers. Every method is one-way, so a caller never
// waits for the object it reaches.

#include "pluginhost/value.h"
#include "rpc/kit/kit.h"

namespace spine {

using value_ref_t = base::auto_acquire_t<i_value_t>;

class i_notification_subscriber_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x08ec7721c17e08fbull, 0x45e4bb56b6b0570eull};
  static constexpr const char interface_name[] = "spine::i_notification_subscriber_t";
  virtual void on_notify(const value_ref_t& notification) = 0;
};
using subscriber_ref_t = base::auto_acquire_t<i_notification_subscriber_t>;

class i_notification_provider_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1ce678d5b3bdf754ull, 0x29f8136a025b71a2ull};
  static constexpr const char interface_name[] = "spine::i_notification_provider_t";
  // Hands the current notification of the class to the subscriber, if any.
  virtual void on_request_notify(const quiver::guid_t& notification_id,
                                 const subscriber_ref_t& subscriber) = 0;
};
using provider_ref_t = base::auto_acquire_t<i_notification_provider_t>;

class i_notification_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xb4f5a01820185cf8ull, 0x06f3500249daf176ull};
  static constexpr const char interface_name[] = "spine::i_notification_service_t";
  virtual void notification_subscribe(const quiver::guid_t& notification_id,
                                      const subscriber_ref_t& subscriber) = 0;
  virtual void notification_unsubscribe(const quiver::guid_t& notification_id,
                                        const subscriber_ref_t& subscriber) = 0;
  virtual void notification_register_provider(const quiver::guid_t& notification_id,
                                              const provider_ref_t& provider) = 0;
  virtual void notification_unregister_provider(const quiver::guid_t& notification_id,
                                                const provider_ref_t& provider) = 0;
  virtual void notify(const value_ref_t& notification) = 0;
  virtual void request_notify(const quiver::guid_t& notification_id,
                              const subscriber_ref_t& subscriber) = 0;
};
using notification_service_ref_t = base::auto_acquire_t<i_notification_service_t>;

namespace notification_m {
using quiver::guid_t;
using quiver::kind_post;
using on_request_notify =
    quiver::method_t<&i_notification_provider_t::on_request_notify, kind_post,
                     guid_t{0xb1c47a41aec38c66ull, 0x25a4e43166736a3full}, "on_request_notify">;
using on_notify =
    quiver::method_t<&i_notification_subscriber_t::on_notify, kind_post,
                     guid_t{0x1e605133003b3144ull, 0xc29a67140b993f76ull}, "on_notify">;
using subscribe = quiver::method_t<&i_notification_service_t::notification_subscribe, kind_post,
                                   guid_t{0xb299edef2fc3ab42ull, 0x9f6f75fe0f74add7ull},
                                   "notification_subscribe">;
using unsubscribe = quiver::method_t<&i_notification_service_t::notification_unsubscribe, kind_post,
                                     guid_t{0x231048369b646376ull, 0xac7e8f2fba721a3bull},
                                     "notification_unsubscribe">;
using register_provider =
    quiver::method_t<&i_notification_service_t::notification_register_provider, kind_post,
                     guid_t{0x743813074f95db18ull, 0xab0e521580922523ull},
                     "notification_register_provider">;
using unregister_provider =
    quiver::method_t<&i_notification_service_t::notification_unregister_provider, kind_post,
                     guid_t{0xbccbb87d0963dc76ull, 0x3257d5866f0bdb15ull},
                     "notification_unregister_provider">;
using notify = quiver::method_t<&i_notification_service_t::notify, kind_post,
                                guid_t{0x24ceaa86295710f1ull, 0xee51c2a4044b0b9cull}, "notify">;
using request_notify =
    quiver::method_t<&i_notification_service_t::request_notify, kind_post,
                     guid_t{0x5a0bd305e0dae9f9ull, 0x1ba5806625ccec91ull}, "request_notify">;
}  // namespace notification_m

class notification_provider_proxy_t final : public quiver::proxy_of_t<i_notification_provider_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void on_request_notify(const quiver::guid_t& id, const subscriber_ref_t& subscriber) override {
    call<notification_m::on_request_notify>(id, subscriber);
  }
};

class notification_subscriber_proxy_t final
    : public quiver::proxy_of_t<i_notification_subscriber_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void on_notify(const value_ref_t& notification) override {
    call<notification_m::on_notify>(notification);
  }
};

class notification_service_proxy_t final : public quiver::proxy_of_t<i_notification_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void notification_subscribe(const quiver::guid_t& id, const subscriber_ref_t& s) override {
    call<notification_m::subscribe>(id, s);
  }
  void notification_unsubscribe(const quiver::guid_t& id, const subscriber_ref_t& s) override {
    call<notification_m::unsubscribe>(id, s);
  }
  void notification_register_provider(const quiver::guid_t& id, const provider_ref_t& p) override {
    call<notification_m::register_provider>(id, p);
  }
  void notification_unregister_provider(const quiver::guid_t& id,
                                        const provider_ref_t& p) override {
    call<notification_m::unregister_provider>(id, p);
  }
  void notify(const value_ref_t& notification) override {
    call<notification_m::notify>(notification);
  }
  void request_notify(const quiver::guid_t& id, const subscriber_ref_t& s) override {
    call<notification_m::request_notify>(id, s);
  }
};

using notification_provider_kit =
    quiver::interface_kit_t<notification_provider_proxy_t, notification_m::on_request_notify>;
using notification_subscriber_kit =
    quiver::interface_kit_t<notification_subscriber_proxy_t, notification_m::on_notify>;
using notification_service_kit =
    quiver::interface_kit_t<notification_service_proxy_t, notification_m::subscribe,
                            notification_m::unsubscribe, notification_m::register_provider,
                            notification_m::unregister_provider, notification_m::notify,
                            notification_m::request_notify>;

}  // namespace spine
