#include "account/interfaces.h"

#include "pluginhost/notification_lookup.h"
#include "rpc/kit/class_registry.h"

namespace account {

namespace {

// A notification without payload, answering its family's ids.
template <class X>
class notification_t final : public quiver::counted_object_t<X> {
 public:
  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override {
    bool ours = id == quiver::base_interface_id || id == quiver::i_marshal_t::interface_id;
    for (const quiver::guid_t& own : X::iids()) ours = ours || own == id;
    if (!ours) return nullptr;
    this->add_ref();
    return static_cast<X*>(this);
  }
  void marshal(quiver::i_stream_writer_t&) override {}
  void unmarshal(quiver::i_stream_reader_t&) override {}
  quiver::guid_array_t get_class_ids() override { return X::iids(); }
};

quiver::static_class_entry_t<notification_t<i_account_logged_in_notification_t>> logged_in_entry;
quiver::static_class_entry_t<notification_t<i_account_logged_out_notification_t>> logged_out_entry;

}  // namespace

void register_notification_classes() {
  quiver::i_object_factory_t* classes = quiver::get_descriptor_registry();
  classes->register_class(i_account_logged_in_notification_t::interface_id, &logged_in_entry);
  classes->register_class(i_account_logged_out_notification_t::interface_id, &logged_out_entry);
}

void register_notification_provider(std::int64_t user, const spine::provider_ref_t& provider) {
  const spine::notification_service_ref_t service = spine::find_notification_service(user);
  if (!service || !provider) return;
  service->notification_register_provider(i_account_logged_in_notification_t::interface_id,
                                          provider);
  service->notification_register_provider(i_account_logged_out_notification_t::interface_id,
                                          provider);
}

void unregister_notification_provider(std::int64_t user, const spine::provider_ref_t& provider) {
  const spine::notification_service_ref_t service = spine::find_notification_service(user);
  if (!service || !provider) return;
  service->notification_unregister_provider(i_account_logged_in_notification_t::interface_id,
                                            provider);
  service->notification_unregister_provider(i_account_logged_out_notification_t::interface_id,
                                            provider);
}

spine::value_ref_t make_logged_in_notification() {
  return spine::value_ref_t(new notification_t<i_account_logged_in_notification_t>());
}

spine::value_ref_t make_logged_out_notification() {
  return spine::value_ref_t(new notification_t<i_account_logged_out_notification_t>());
}

}  // namespace account
