#pragma once
// The process-wide registry of proxy factories (by interface id) and invoker
// factories (by method id).

#include <map>

#include "base/sync/mutex.h"
#include "rpc/kit/factories.h"
#include "rpc/kit/invoker.h"

namespace quiver {

class factory_registry_t final : public static_object_t<i_factory_registry_t> {
 public:
  // Registers the built-in invokers and the base proxy.
  factory_registry_t();

  i_unknown_t* query_interface(const guid_t& id) override;
  void register_proxy_factory(const guid_t& iid, i_proxy_factory_t* factory) override;
  base::auto_acquire_t<i_proxy_factory_t> get_proxy_factory(const guid_t& iid) override;
  void register_invoker_factory(const guid_t& mid, i_invoker_factory_t* factory) override;
  base::auto_acquire_t<i_invoker_factory_t> get_invoker_factory(const guid_t& mid) override;

 private:
  base::mutex_t mutex_;
  std::map<guid_t, base::auto_acquire_t<i_proxy_factory_t>> proxies_;
  std::map<guid_t, base::auto_acquire_t<i_invoker_factory_t>> invokers_;
};

i_factory_registry_t* get_factory_registry();

}  // namespace quiver
