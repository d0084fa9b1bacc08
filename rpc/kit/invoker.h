#pragma once
// The receiving side of one method call, and the factories that make
// proxies and invokers.

#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/unknown.h"
#include "rpc/streams/stream.h"

namespace quiver {

class i_invoker_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x39934dc089b58cf8ull, 0xf6335e839224d935ull};
  // The target's object word (resolved through the apartment), then the arguments.
  virtual void read_arguments(i_stream_reader_t& in) = 0;
  virtual void invoke() = 0;
  virtual void write_results(i_stream_writer_t& out) = 0;
  // The logout invoker's carried address; others answer null.
  virtual const rpc_address_t* logout_address() { return nullptr; }
  // Marks a logout that disconnected proxies here, so observers hear of it.
  virtual void set_logout_notify(bool) {}
};
using invoker_ref_t = base::auto_acquire_t<i_invoker_t>;

class i_proxy_factory_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xef1f6841fedfc410ull, 0x95fb4b565c9a654bull};
  virtual unknown_ref_t create_proxy(quiver_impl::i_rpc_apartment_t* channel,
                                     const object_ref_t& ref) = 0;
};

class i_invoker_factory_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x9c5242658f62396bull, 0xeba7ebcfa903c1a7ull};
  virtual invoker_ref_t create_invoker(quiver_impl::i_rpc_apartment_t* apartment) = 0;
};

// Factories and registries live for the process.
template <class I>
class static_factory_t : public static_object_t<I> {
 public:
  i_unknown_t* query_interface(const guid_t& id) override {
    return id == I::interface_id || id == base_interface_id ? static_cast<I*>(this) : nullptr;
  }
};

}  // namespace quiver
