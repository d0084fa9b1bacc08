#include "addressbook/notification_service.h"

#include <exception>

#include "addressbook/notification_directory.h"

namespace app {

namespace {

template <class ref_t>
void append(std::map<quiver::guid_t, std::vector<ref_t>>& table, const quiver::guid_t& id,
            const ref_t& entry) {
  if (entry) table[id].push_back(entry);
}

// The first entry that is the same interface pointer goes; a class never
// registered gets no entry.
template <class ref_t>
void remove_first(std::map<quiver::guid_t, std::vector<ref_t>>& table, const quiver::guid_t& id,
                  const ref_t& entry) {
  const auto found = table.find(id);
  if (found == table.end()) return;
  auto& list = found->second;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == entry.get()) {
      list.erase(it);
      return;
    }
  }
}

template <class ref_t>
void purge_table(std::map<quiver::guid_t, std::vector<ref_t>>& table) {
  for (auto entry = table.begin(); entry != table.end();) {
    auto& list = entry->second;
    for (auto it = list.begin(); it != list.end();) {
      it = quiver::is_proxy_connected(it->get()) ? it + 1 : list.erase(it);
    }
    entry = list.empty() ? table.erase(entry) : std::next(entry);
  }
}

template <class ref_t>
std::size_t count_in(const std::map<quiver::guid_t, std::vector<ref_t>>& table,
                     const quiver::guid_t& id) {
  const auto found = table.find(id);
  return found == table.end() ? 0 : found->second.size();
}

// A one-way call to a subscriber or provider: a gone one costs only itself.
template <class fn_t>
void deliver(base::logger_t& logger, const char* what, fn_t call) {
  try {
    call();
  } catch (const std::exception& e) {
    logger.debug("%s not delivered: %s", what, e.what());
  }
}

// Stands for a subscriber of a user's service in a request to the root:
// the root's providers reach this object, which passes each value on from
// the user's service's apartment, the one that reaches the subscriber's
// process (another user's objects may be out of the root's reach).
class forwarding_subscriber_t final : public quiver::object_t<spine::i_notification_subscriber_t> {
 public:
  explicit forwarding_subscriber_t(const spine::subscriber_ref_t& to) : to_(to) {}
  void on_notify(const spine::value_ref_t& value) override {
    deliver(logger_, "A requested notification", [&] { to_->on_notify(value); });
  }

 private:
  base::logger_t logger_{"notifications"};
  spine::subscriber_ref_t to_;
};

}  // namespace

notification_service_t::notification_service_t(std::int64_t user)
    : logger_("notifications"), user_(user) {
  if (const quiver::runtime_ref_t runtime = quiver::get_runtime()) {
    runtime->register_rpc_address_observer(static_cast<quiver::i_rpc_address_observer_t*>(this));
    watched_ = runtime.get();
  }
}

notification_service_t::~notification_service_t() = default;

quiver::i_unknown_t* notification_service_t::query_interface(const quiver::guid_t& id) {
  quiver::i_unknown_t* found = nullptr;
  if (id == spine::i_notification_service_t::interface_id || id == quiver::base_interface_id) {
    found = static_cast<spine::i_notification_service_t*>(this);
  } else if (id == quiver::i_rpc_address_observer_t::interface_id) {
    found = static_cast<quiver::i_rpc_address_observer_t*>(this);
  }
  if (found) found->add_ref();
  return found;
}

void notification_service_t::detach() {
  if (watched_ == nullptr) return;
  const quiver::runtime_ref_t runtime = quiver::get_runtime();
  if (runtime.get() == watched_) {
    try {
      runtime->unregister_rpc_address_observer(
          static_cast<quiver::i_rpc_address_observer_t*>(this));
    } catch (const std::exception& e) {
      logger_.debug("Notification service of %lld: %s", static_cast<long long>(user_), e.what());
    }
  }
  watched_ = nullptr;
  for (auto& [user, child] : children_) {
    if (auto* own = dynamic_cast<notification_service_t*>(child.get())) own->detach();
  }
}

bool notification_service_t::from_outside_refused(const char* what) {
  if (user_ != notification_root || !quiver::invoking_foreign_call()) return false;
  logger_.warning("%s at the root from another process refused", what);
  return true;
}

void notification_service_t::notification_subscribe(const quiver::guid_t& id,
                                                    const spine::subscriber_ref_t& s) {
  append(subscribers_, id, s);
}

void notification_service_t::notification_unsubscribe(const quiver::guid_t& id,
                                                      const spine::subscriber_ref_t& s) {
  remove_first(subscribers_, id, s);
}

void notification_service_t::notification_register_provider(const quiver::guid_t& id,
                                                            const spine::provider_ref_t& p) {
  if (from_outside_refused("A provider")) return;
  append(providers_, id, p);
}

void notification_service_t::notification_unregister_provider(const quiver::guid_t& id,
                                                              const spine::provider_ref_t& p) {
  if (from_outside_refused("A provider's removal")) return;
  remove_first(providers_, id, p);
}

void notification_service_t::notify(const spine::value_ref_t& notification) {
  if (from_outside_refused("A notification")) return;
  const spine::value_ref_t held = notification;
  // A proxy is no value: it reaches nobody.
  const auto value = quiver::query<quiver::i_marshal_t>(held.get());
  if (value && !quiver::query<quiver::i_proxy_t>(held.get())) {
    for (const quiver::guid_t& id : value->get_class_ids()) {
      const auto found = subscribers_.find(id);
      if (found == subscribers_.end()) continue;
      // A copy: a local subscriber may subscribe or leave while it is told.
      const std::vector<spine::subscriber_ref_t> list = found->second;
      for (const spine::subscriber_ref_t& subscriber : list) {
        deliver(logger_, "A notification", [&] { subscriber->on_notify(held); });
      }
    }
  }
  if (user_ != notification_root) return;
  const auto children = children_;
  for (const auto& [user, child] : children) child->notify(held);
}

void notification_service_t::request_notify(const quiver::guid_t& id,
                                            const spine::subscriber_ref_t& s) {
  const auto found = providers_.find(id);
  if (found != providers_.end()) {
    const std::vector<spine::provider_ref_t> list = found->second;
    for (const spine::provider_ref_t& provider : list) {
      deliver(logger_, "A request", [&] { provider->on_request_notify(id, s); });
    }
  }
  if (user_ == notification_root) return;
  const spine::notification_service_ref_t root = find_notification_service(notification_root);
  if (!root || root.get() == this) return;
  root->request_notify(id, s ? spine::subscriber_ref_t(new forwarding_subscriber_t(s)) : s);
}

void notification_service_t::purge() {
  purge_table(subscribers_);
  purge_table(providers_);
}

void notification_service_t::attach_child(std::uint32_t user,
                                          const spine::notification_service_ref_t& child) {
  if (child) children_[user] = child;
}

std::size_t notification_service_t::subscriber_count(const quiver::guid_t& id) const {
  return count_in(subscribers_, id);
}

std::size_t notification_service_t::provider_count(const quiver::guid_t& id) const {
  return count_in(providers_, id);
}

}  // namespace app
