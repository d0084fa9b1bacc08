#pragma once
// The control part of every proxy: the channel (the apartment the proxy
// lives in), the reference of the remote interface and the proxy's own
// address; and proxy_of_t, which joins it to an interface I.

#include "base/logging/logger.h"
#include "rpc/core/except.h"
#include "rpc/core/object_ref.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/core/unknown.h"

namespace quiver {

class i_marshal_t;

class i_proxy_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x6002268e13239bf1ull, 0xf15443269a901165ull};
  virtual bool is_connected() = 0;
  virtual void disconnect() = 0;
  virtual object_ref_t get_object_ref() = 0;
  virtual rpc_address_t get_rpc_address() = 0;
  virtual quiver_impl::rpc_apartment_ref_t get_channel() = 0;
};

class proxy_t {
 public:
  // Acquires the channel and asks it for the own address; a throwing
  // channel leaves nothing behind.
  proxy_t(quiver_impl::i_rpc_apartment_t* channel, const object_ref_t& ref);
  // Tells a still-held channel that this proxy is gone.
  ~proxy_t();
  proxy_t(const proxy_t&) = delete;
  proxy_t& operator=(const proxy_t&) = delete;

  bool connected() const { return static_cast<bool>(channel_); }
  // Gives the channel up. The apartment's stub entry goes with it (and the
  // counted references back to the owner), so that no table keeps a pointer
  // to this proxy; the apartment's own paths remove the entry first.
  void drop_channel();
  const object_ref_t& ref() const { return ref_; }
  const rpc_address_t& own_address() const { return own_; }
  quiver_impl::rpc_apartment_ref_t channel() const { return channel_; }

  // True when connected. Otherwise: without consulting the runtime, throws
  // rpc_e_disconnected; consulting it, false when the caller's runtime lets
  // a post drop quietly, and throws otherwise.
  bool check_connected(bool consult_runtime) const;

 private:
  quiver_impl::rpc_apartment_ref_t channel_;
  object_ref_t ref_;
  rpc_address_t own_;
};

// query_interface of a proxy: the own ids locally, i_marshal_t never, other
// ids by asking the remote object.
i_unknown_t* proxy_query(proxy_t& control, const guid_t& id, const guid_t& own_iid,
                         i_unknown_t* interface_part, i_proxy_t* control_part);

template <class I>
class proxy_of_t : public counted_object_t<I, i_proxy_t>, protected proxy_t {
 public:
  proxy_of_t(quiver_impl::i_rpc_apartment_t* channel, const object_ref_t& ref)
      : proxy_t(channel, ref) {}

  i_unknown_t* query_interface(const guid_t& id) override {
    return proxy_query(*this, id, I::interface_id, static_cast<I*>(this),
                       static_cast<i_proxy_t*>(this));
  }

  bool is_connected() override { return connected(); }
  void disconnect() override { drop_channel(); }
  object_ref_t get_object_ref() override { return ref(); }
  rpc_address_t get_rpc_address() override { return own_address(); }
  quiver_impl::rpc_apartment_ref_t get_channel() override { return channel(); }

 protected:
  // A proxy method: the call object of method D over the arguments.
  template <class D, class... A>
  typename D::result_t call(A&&... args);
};

// A derived interface's proxy answers its parent's id with itself.
template <class Parent, class Self>
i_unknown_t* answer_as(Self* self) {
  Parent* part = self;
  part->add_ref();
  return part;
}

// The interface of a base proxy: the base operations only.
class i_base_t : public i_unknown_t {};

// The proxy of a reference whose interface id is the base interface id.
class base_proxy_t final : public proxy_of_t<i_base_t> {
 public:
  using proxy_of_t::proxy_of_t;
};

}  // namespace quiver
