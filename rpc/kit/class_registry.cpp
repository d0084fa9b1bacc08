#include "rpc/kit/class_registry.h"

#include <mutex>

#include "rpc/events/named_event.h"
#include "rpc/events/pipe_event.h"

namespace quiver {

void class_map_t::put(const guid_t& id, i_class_factory_t* entry) { entries_[id] = entry; }

bool class_map_t::remove(const guid_t& id) { return entries_.erase(id) != 0; }

class_factory_ref_t class_map_t::find(const guid_t& id) const {
  auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : it->second;
}

namespace {

unknown_ref_t create_from(const class_factory_ref_t& entry) {
  return entry ? entry->create_instance() : nullptr;
}

}  // namespace

object_factory_t::object_factory_t() {
  classes_.put(i_event_t::interface_id, new class_entry_t<pipe_event_t, false>());
  classes_.put(i_named_event_t::interface_id, new class_entry_t<named_event_t, false>());
}

void object_factory_t::register_class(const guid_t& id, i_class_factory_t* entry) {
  classes_.put(id, entry);
}

bool object_factory_t::unregister_class(const guid_t& id) { return classes_.remove(id); }

unknown_ref_t object_factory_t::create_object(const guid_t& id) {
  return create_from(get_class_factory(id));
}

class_factory_ref_t object_factory_t::get_class_factory(const guid_t& id) {
  if (class_factory_ref_t own = classes_.find(id)) return own;
  return get_descriptor_registry()->get_class_factory(id);
}

i_unknown_t* descriptor_registry_t::query_interface(const guid_t& id) {
  if (id == i_object_factory_t::interface_id || id == base_interface_id) {
    return static_cast<i_object_factory_t*>(this);
  }
  if (id == i_class_by_iid_registry_t::interface_id) return &by_iid_;
  return nullptr;
}

void descriptor_registry_t::register_class(const guid_t& id, i_class_factory_t* entry) {
  std::lock_guard lock(class_mutex_);
  classes_.put(id, entry);
}

bool descriptor_registry_t::unregister_class(const guid_t& id) {
  std::lock_guard lock(class_mutex_);
  return classes_.remove(id);
}

unknown_ref_t descriptor_registry_t::create_object(const guid_t& id) {
  return create_from(get_class_factory(id));
}

class_factory_ref_t descriptor_registry_t::get_class_factory(const guid_t& id) {
  std::lock_guard lock(class_mutex_);
  return classes_.find(id);
}

void descriptor_registry_t::by_iid_t::register_class(const guid_t& iid, i_class_factory_t* entry) {
  std::lock_guard lock(owner_.iid_mutex_);
  owner_.iids_.put(iid, entry);
}

unknown_ref_t descriptor_registry_t::by_iid_t::create_object(const guid_t& iid) {
  return create_from(get_class_factory(iid));
}

class_factory_ref_t descriptor_registry_t::by_iid_t::get_class_factory(const guid_t& iid) {
  std::lock_guard lock(owner_.iid_mutex_);
  return owner_.iids_.find(iid);
}

namespace {
descriptor_registry_t& descriptor_registry() {
  static descriptor_registry_t* registry = new descriptor_registry_t();  // lives to the end
  return *registry;
}
}  // namespace

i_object_factory_t* get_descriptor_registry() { return &descriptor_registry(); }
i_class_by_iid_registry_t* get_descriptor_registry_by_iid() {
  return descriptor_registry().by_iid();
}

}  // namespace quiver
