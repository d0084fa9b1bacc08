#pragma once
// The notifications the service publishes about the machine's relay
// identity. Both travel by value: their class factories rebuild them in the
// receiving apartment, so a subscriber asks the arrived value for its class.

#include <cstdint>

#include "base/strings/string.h"
#include "pluginhost/value.h"

namespace app {

// Base of the notifications about the relay network; carries nothing.
class network_notification_t : public quiver::counted_object_t<spine::i_value_t> {
 public:
  static constexpr quiver::guid_t interface_id{0xaa208fb205c3fc99ull, 0xd9a23aa655b2337full};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<network_notification_t, spine::i_value_t>();
  }

  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override;
  void marshal(quiver::i_stream_writer_t&) override {}
  void unmarshal(quiver::i_stream_reader_t&) override {}
  quiver::guid_array_t get_class_ids() override { return iids(); }

 protected:
  // Whether `id` is one of this class's own ids (those of its id list).
  virtual bool answers(const quiver::guid_t& id) const;
};

// The machine's client id and alias as the relay network gave them.
class user_data_notification_t final : public network_notification_t {
 public:
  static constexpr quiver::guid_t interface_id{0x448e7144a836a6ceull, 0x9fedd9c507644c4aull};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<user_data_notification_t, network_notification_t, spine::i_value_t>();
  }

  // The client id, then the alias in the stream's text form.
  void marshal(quiver::i_stream_writer_t& out) override;
  void unmarshal(quiver::i_stream_reader_t& in) override;
  quiver::guid_array_t get_class_ids() override { return iids(); }

  std::uint32_t client_id = 0;
  base::string_t alias;

 protected:
  bool answers(const quiver::guid_t& id) const override;
};
using user_data_notification_ref_t = base::auto_acquire_t<user_data_notification_t>;

// The two class factories, network_notification_t's first. Running it
// again replaces them with equal ones.
void register_user_data_factories();

}  // namespace app
