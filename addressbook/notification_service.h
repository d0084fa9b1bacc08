#pragma once
// One notification service: subscribers and providers by notification
// class, in registration order. The root (user notification_root) also
// passes every notification on to its children, the users' services, in
// ascending user order; a user's service asks the root's providers after its
// own. Calls arrive on the thread or fiber that made it, one at a time.
//
// Who may call: only the service's own user and root can open the objects
// that carry calls between processes, which is what vouches for a caller
// from outside. The root takes notifications and providers only from its
// own process, so no other process speaks for the whole machine.

#include <cstdint>
#include <map>
#include <vector>

#include "base/logging/logger.h"
#include "pluginhost/notification.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/runtime.h"

namespace app {

class notification_service_t final
    : public quiver::counted_object_t<spine::i_notification_service_t,
                                      quiver::i_rpc_address_observer_t> {
 public:
  // Watches the address logouts of the calling runtime, when there is one.
  explicit notification_service_t(std::int64_t user);
  ~notification_service_t() override;

  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override;

  void notification_subscribe(const quiver::guid_t& id, const spine::subscriber_ref_t& s) override;
  void notification_unsubscribe(const quiver::guid_t& id,
                                const spine::subscriber_ref_t& s) override;
  void notification_register_provider(const quiver::guid_t& id,
                                      const spine::provider_ref_t& p) override;
  void notification_unregister_provider(const quiver::guid_t& id,
                                        const spine::provider_ref_t& p) override;
  void notify(const spine::value_ref_t& notification) override;
  void request_notify(const quiver::guid_t& id, const spine::subscriber_ref_t& s) override;

  void on_rpc_address_logout(const quiver_impl::rpc_address_logout_t&) override { purge(); }

  // Drops every subscriber and provider whose apartment has gone, and the
  // classes left without any.
  void purge();
  // Root only: `child` takes user's place (replacing one there).
  void attach_child(std::uint32_t user, const spine::notification_service_ref_t& child);
  // Stops watching the runtime (on the thread or fiber that made it).
  void detach();

  std::int64_t user() const { return user_; }
  std::size_t subscriber_count(const quiver::guid_t& id) const;
  std::size_t provider_count(const quiver::guid_t& id) const;
  // Classes with an entry (tests).
  std::size_t subscribed_classes() const { return subscribers_.size(); }

 private:
  template <class ref_t>
  using table_t = std::map<quiver::guid_t, std::vector<ref_t>>;

  bool from_outside_refused(const char* what);

  base::logger_t logger_;
  std::int64_t user_;
  quiver::i_runtime_t* watched_ = nullptr;
  std::map<std::uint32_t, spine::notification_service_ref_t> children_;
  table_t<spine::subscriber_ref_t> subscribers_;
  table_t<spine::provider_ref_t> providers_;
};

}  // namespace app
