// Interface pointers on the call streams.

#include "rpc/core/except.h"
#include "rpc/core/marshal_context.h"
#include "rpc/core/runtime.h"
#include "rpc/kit/class_registry.h"
#include "rpc/kit/proxy.h"
#include "rpc/streams/marshal.h"
#include "rpc/streams/stream.h"

namespace quiver {

void i_stream_writer_t::write_interface(const unknown_ref_t& object, const guid_t& iid) {
  if (!object) {
    write_bool(true);
    return;
  }
  if (auto custom = query<i_marshal_t>(object.get())) {
    write_bool(false);
    write_bool(true);
    const guid_array_t ids = custom->get_class_ids();
    if (ids.empty()) throw except_t(rc::e_invalidarg);
    write_guid_array(ids);
    write_guid(iid);
    reserve(4);
    const std::uint32_t start = get_position();
    custom->marshal(*this);
    patch_u32(get_position() - start, start - 4);
    return;
  }
  // A plain stream carries values only.
  if (apartment == nullptr) throw except_t(rc::e_invalidarg);
  if (auto proxy = query<i_proxy_t>(object.get())) {
    const quiver_impl::rpc_apartment_ref_t channel = proxy->get_channel();
    if (!channel) {
      write_bool(true);  // a disconnected proxy travels as null
      return;
    }
    write_bool(false);
    write_bool(false);
    object_ref_t ref = proxy->get_object_ref();
    channel->upapartment_rpc_address(ref.owner);
    apartment->upapartment_rpc_address(ref.owner);
    rpc_address_t to = receiver;
    channel->upapartment_rpc_address(to);
    apartment->upapartment_rpc_address(to);
    if (!(ref.owner == to) && context) {
      // The owner counts one reference for the receiver once the message is out.
      const rpc_ref_t counted{ref.iid, ref.object, to};
      const rpc_address_t owner = ref.owner;
      context->add([channel, counted, owner] { channel->post_acquire(counted, owner); });
    }
    ref.write(*this);
    return;
  }
  write_bool(false);
  write_bool(false);
  const std::uintptr_t identity = identity_of(object.get());
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(object.get());
  const std::uint64_t word = apartment->export_word(address, receiver);
  object_ref_t ref;
  ref.owner = apartment->get_rpc_address();
  ref.iid = iid;
  ref.object = word;
  ref.offset = static_cast<std::int32_t>(address - identity);
  // Counted now, before the message leaves: the receiver's proxy takes this
  // reference over. A message that is never sent undoes it on close.
  quiver_impl::rpc_apartment_ref_t exporter(apartment);
  const rpc_ref_t counted{iid, word, receiver};
  unknown_ref_t held = object;
  if (context) {
    context->add([exporter, counted, held] { exporter->export_rpc_ref(counted, held.get()); });
  } else {
    exporter->export_rpc_ref(counted, held.get());
  }
  ref.write(*this);
}

void i_stream_reader_t::read_interface(unknown_ref_t& object) {
  object.reset();
  if (read_bool()) return;
  if (read_bool()) {
    guid_array_t ids;
    read_guid_array(ids);
    if (ids.empty()) throw except_t(rc::deserialize_error);
    guid_t iid;
    read_guid(iid);
    class_factory_ref_t entry;
    if (class_source) entry = class_source->get_class_factory(ids[0]);
    if (!entry) entry = get_descriptor_registry()->get_class_factory(ids[0]);
    if (!entry) entry = get_descriptor_registry_by_iid()->get_class_factory(iid);
    // Only classes registered for stream input.
    if (!entry || !entry->from_stream()) throw except_t(rc::deserialize_error);
    unknown_ref_t made = entry->create_instance();
    const std::uint32_t size = read_u32();
    if (size > remaining()) throw except_t(rc::read_boundary_error);
    if (auto info = query<i_marshal_info_t>(made.get())) {
      info->set_class_ids(ids);
      info->set_size(size);
    }
    if (auto custom = query<i_marshal_t>(made.get())) {
      const std::uint32_t start = get_position();
      custom->unmarshal(*this);
      // The object's bytes are exactly what it announced.
      if (get_position() - start != size) throw except_t(rc::deserialize_error);
    }
    object = made;
    return;
  }
  object_ref_t ref;
  ref.read(*this);
  if (locator == nullptr) return;
  try {
    const quiver_impl::rpc_apartment_ref_t apartment = locator->get_rpc_apartment(ref.owner);
    if (apartment) object = apartment->acquire_rpc_stub(ref, false);
  } catch (const except_t&) {
    object.reset();
  }
}

}  // namespace quiver
