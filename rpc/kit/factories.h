#pragma once
// Where proxy factories (by interface id) and invoker factories (by method
// id) are registered and found: the registry's interface, for the code that
// fills it without needing the registry itself.

#include "rpc/kit/invoker.h"

namespace quiver {

class i_factory_registry_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x8d1de39b8d111171ull, 0x55b568d04d746039ull};
  virtual void register_proxy_factory(const guid_t& iid, i_proxy_factory_t* factory) = 0;
  virtual base::auto_acquire_t<i_proxy_factory_t> get_proxy_factory(const guid_t& iid) = 0;
  virtual void register_invoker_factory(const guid_t& mid, i_invoker_factory_t* factory) = 0;
  virtual base::auto_acquire_t<i_invoker_factory_t> get_invoker_factory(const guid_t& mid) = 0;
};

}  // namespace quiver
