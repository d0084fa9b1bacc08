#pragma once
// Test stand-in for a proxy of interface I: answers I, the base interface
// and i_proxy_t, and can be cut off like a proxy whose apartment went.

#include "rpc/kit/proxy.h"

namespace quiver_impl::test {

template <class I>
class fake_proxy_t : public quiver::counted_object_t<I, quiver::i_proxy_t> {
 public:
  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override {
    quiver::i_unknown_t* found = nullptr;
    if (id == quiver::base_interface_id || id == I::interface_id) {
      found = static_cast<I*>(this);
    } else if (id == quiver::i_proxy_t::interface_id) {
      found = static_cast<quiver::i_proxy_t*>(this);
    }
    if (found != nullptr) found->add_ref();
    return found;
  }
  bool is_connected() override { return connected; }
  void disconnect() override { connected = false; }
  quiver::object_ref_t get_object_ref() override { return {}; }
  quiver::rpc_address_t get_rpc_address() override { return {}; }
  rpc_apartment_ref_t get_channel() override { return {}; }

  bool connected = true;
};

}  // namespace quiver_impl::test
