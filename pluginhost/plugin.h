#pragma once
// The interface of a component that a host loads and unloads. Nothing in
// this program implements or calls it; its proxy and invokers let another
// apartment drive one.

#include "rpc/kit/kit.h"

namespace spine {

class i_plugin_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1709ba3a6edb162eull, 0xc248d86de15b0962ull};
  static constexpr const char interface_name[] = "spine::i_plugin_t";
  virtual bool on_load() = 0;
  // Two-way: the caller waits until the component has unloaded.
  virtual void on_unload() = 0;
};

namespace plugin_m {
using on_load =
    quiver::method_t<&i_plugin_t::on_load, quiver::kind_send,
                     quiver::guid_t{0x5ef048d8f2a702cdull, 0x5adf9730c2a876f5ull}, "on_load">;
using on_unload =
    quiver::method_t<&i_plugin_t::on_unload, quiver::kind_send,
                     quiver::guid_t{0x621e6de3159a55edull, 0x1d6c1553de4549dfull}, "on_unload">;
}  // namespace plugin_m

class plugin_proxy_t final : public quiver::proxy_of_t<i_plugin_t> {
 public:
  using proxy_of_t::proxy_of_t;
  bool on_load() override { return call<plugin_m::on_load>(); }
  void on_unload() override { call<plugin_m::on_unload>(); }
};
using plugin_kit = quiver::interface_kit_t<plugin_proxy_t, plugin_m::on_load, plugin_m::on_unload>;

}  // namespace spine
