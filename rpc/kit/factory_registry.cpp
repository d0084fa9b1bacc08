#include "rpc/kit/factory_registry.h"

#include <mutex>

#include "rpc/kit/builtin.h"

namespace quiver {

factory_registry_t::factory_registry_t() { register_builtins(*this); }

i_unknown_t* factory_registry_t::query_interface(const guid_t& id) {
  return id == interface_id || id == base_interface_id ? this : nullptr;
}

void factory_registry_t::register_proxy_factory(const guid_t& iid, i_proxy_factory_t* factory) {
  std::lock_guard lock(mutex_);
  proxies_[iid] = factory;
}

base::auto_acquire_t<i_proxy_factory_t> factory_registry_t::get_proxy_factory(const guid_t& iid) {
  std::lock_guard lock(mutex_);
  auto it = proxies_.find(iid);
  return it == proxies_.end() ? nullptr : it->second;
}

void factory_registry_t::register_invoker_factory(const guid_t& mid, i_invoker_factory_t* factory) {
  std::lock_guard lock(mutex_);
  invokers_[mid] = factory;
}

base::auto_acquire_t<i_invoker_factory_t> factory_registry_t::get_invoker_factory(
    const guid_t& mid) {
  std::lock_guard lock(mutex_);
  auto it = invokers_.find(mid);
  return it == invokers_.end() ? nullptr : it->second;
}

i_factory_registry_t* get_factory_registry() {
  // Never destroyed: the factories it holds are statics of their own units.
  static factory_registry_t* registry = new factory_registry_t();
  return registry;
}

}  // namespace quiver
