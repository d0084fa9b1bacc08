#include "addressbook/notification_values.h"

#include "rpc/kit/class_registry.h"
#include "rpc/kit/value.h"

namespace app {

namespace {

bool listed(const quiver::guid_array_t& ids, const quiver::guid_t& id) {
  for (const quiver::guid_t& own : ids) {
    if (own == id) return true;
  }
  return false;
}

quiver::static_class_entry_t<network_notification_t> network_entry;
quiver::static_class_entry_t<user_data_notification_t> user_data_entry;

}  // namespace

quiver::i_unknown_t* network_notification_t::query_interface(const quiver::guid_t& id) {
  // Every id answers with the one chain of bases, so a query for a class
  // gives a pointer that is that class.
  if (id != quiver::base_interface_id && id != quiver::i_marshal_t::interface_id && !answers(id)) {
    return nullptr;
  }
  add_ref();
  return static_cast<spine::i_value_t*>(this);
}

bool network_notification_t::answers(const quiver::guid_t& id) const {
  return listed(network_notification_t::iids(), id);
}

bool user_data_notification_t::answers(const quiver::guid_t& id) const {
  return listed(user_data_notification_t::iids(), id);
}

void user_data_notification_t::marshal(quiver::i_stream_writer_t& out) {
  out.write_u32(client_id);
  out.write_string(alias);
}

void user_data_notification_t::unmarshal(quiver::i_stream_reader_t& in) {
  client_id = in.read_u32();
  in.read_string(alias);
}

void register_user_data_factories() {
  quiver::i_object_factory_t* classes = quiver::get_descriptor_registry();
  classes->register_class(network_notification_t::interface_id, &network_entry);
  classes->register_class(user_data_notification_t::interface_id, &user_data_entry);
}

}  // namespace app
