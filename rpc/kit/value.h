#pragma once
// Objects that travel by value: their id lists, the holder that keeps a
// value whose class this process lacks, and the registration of a unit's
// interfaces and holders.

#include <cstddef>
#include <type_traits>

#include "rpc/kit/class_registry.h"
#include "rpc/kit/kit.h"
#include "rpc/streams/marshal.h"

namespace quiver {

// The id list of a by-value interface: its own id, then its bases' ids up to
// the topmost by-value base. Built once, handed out as a copy.
template <class... Is>
const guid_array_t& id_list() {
  static const guid_array_t ids{Is::interface_id...};
  return ids;
}

// Keeps a value of by-value interface X as it arrived: its id list and its
// payload bytes, written out again unchanged.
template <class X>
class value_holder_of_t final : public counted_object_t<i_marshal_info_t, X> {
  static_assert(std::is_base_of_v<i_marshal_t, X>, "a by-value interface");

 public:
  i_unknown_t* query_interface(const guid_t& id) override {
    i_unknown_t* found = nullptr;
    if (id == i_marshal_info_t::interface_id || id == base_interface_id) {
      found = static_cast<i_marshal_info_t*>(this);
    } else if (id == i_marshal_t::interface_id || is_listed(id)) {
      found = static_cast<X*>(this);
    }
    if (found) found->add_ref();
    return found;
  }

  void set_class_ids(const guid_array_t& ids) override {
    if (&ids != &ids_) ids_ = ids;
  }
  void set_size(std::uint32_t size) override { size_ = size; }
  void marshal(i_stream_writer_t& out) override {
    if (payload_.size() != 0) out.write_bytes(payload_);
  }
  // Exactly the announced size; the reader refuses more than is left.
  void unmarshal(i_stream_reader_t& in) override {
    base::auto_blob_t bytes;
    in.read_bytes(bytes, size_);
    payload_ = std::move(bytes);
  }
  guid_array_t get_class_ids() override { return ids_; }

  const base::auto_blob_t& payload() const { return payload_; }

 private:
  static bool is_listed(const guid_t& id) {
    for (const guid_t& own : X::iids()) {
      if (own == id) return true;
    }
    return false;
  }

  guid_array_t ids_;
  std::uint32_t size_ = 0;
  base::auto_blob_t payload_;
};

// A class entry that lives for the process, so a registry may drop it.
template <class T>
class static_class_entry_t final : public static_factory_t<i_class_factory_t> {
 public:
  unknown_ref_t create_instance() override {
    T* made = new T();
    return adopt<i_unknown_t>(made->query_interface(base_interface_id));
  }
};

template <class... Kits>
struct kits_t {};
template <class... Values>
struct holders_t {};

// One unit of interfaces: in the factory registry each kit's proxy factory
// and its invoker factories in method order, then in the holder map a
// value-holder factory per by-value interface. Running it again replaces
// the factories with equal ones.
template <class Kits, class Holders>
struct unit_t;
template <class... Kits, class... Values>
struct unit_t<kits_t<Kits...>, holders_t<Values...>> {
  static constexpr std::size_t factory_count =
      (std::size_t{0} + ... + (1 + Kits::method_count)) + sizeof...(Values);

  static void register_with(i_factory_registry_t& registry, i_class_by_iid_registry_t& holders) {
    (Kits::register_with(registry), ...);
    (holders.register_class(Values::interface_id, holder_factory<Values>()), ...);
  }
  static void register_all() {
    register_with(*get_factory_registry(), *get_descriptor_registry_by_iid());
  }

 private:
  template <class X>
  static i_class_factory_t* holder_factory() {
    static static_class_entry_t<value_holder_of_t<X>> factory;
    return &factory;
  }
};

}  // namespace quiver
