#pragma once
// The interfaces of one network connection: its sending side, its users'
// listener, its control side for the service, and the service's listener.

#include <cstdint>
#include <map>

#include "base/memory/blob.h"
#include "rpc/core/rpc_apartment.h"
#include "rpc/kit/kit.h"

namespace quiver_impl {

using quiver::guid_t;

class i_tqnet_connection_listener_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xdc86b23736c38c86ull, 0xfa67d66285ec701dull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_connection_listener_t";
  virtual void tqnet_connection_closed(const std::uint64_t& client_id, std::int32_t result) = 0;
  // `peer`: the client id that the connection's transport authenticated;
  // the message's own addresses are the peer's word, not proof.
  virtual void tqnet_connection_receive(const std::uint64_t& peer,
                                        const base::auto_blob_t& message) = 0;
  virtual void tqnet_connection_rpc_address_logout(const rpc_address_logout_t& logout) = 0;
};
using connection_listener_ref_t = base::auto_acquire_t<i_tqnet_connection_listener_t>;

// One listener per apartment address, in address order.
struct connection_listener_map_t {
  std::map<quiver::rpc_address_t, connection_listener_ref_t> entries;

  // u32 count, then address and listener reference per entry; no header.
  void write(quiver::i_stream_writer_t& out) const;
  // A repeated address replaces the earlier entry's listener.
  void read(quiver::i_stream_reader_t& in);
};

class i_tqnet_connection_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x880616f82aa318e6ull, 0x1b8b80a65e5c9f9bull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_connection_t";
  virtual quiver::object_ref_t get_storage_object(const guid_t& storage_id) = 0;
  virtual void post(const base::auto_blob_t& message) = 0;
};
using tqnet_connection_ref_t = base::auto_acquire_t<i_tqnet_connection_t>;

class i_tqnet_service_connection_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xfb4ac45f02d9aa8bull, 0x55371ceacce9903bull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_service_connection_t";
  virtual void add_listener(const quiver::rpc_address_t& address,
                            const connection_listener_ref_t& listener) = 0;
  virtual void remove_listener(const quiver::rpc_address_t& address) = 0;
  virtual void set_listeners(const connection_listener_map_t& listeners) = 0;
  virtual void close(bool now) = 0;
  virtual void reject_close() = 0;
};

class i_tqnet_service_listener_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x6e20f67aa4b58f40ull, 0x2f567549890f13f3ull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_service_listener_t";
  virtual void tqnet_disconnected() = 0;
  virtual void tqnet_connected(const std::uint64_t& client_id) = 0;
};
using service_listener_ref_t = base::auto_acquire_t<i_tqnet_service_listener_t>;

namespace connection_listener_m {
using tqnet_connection_closed =
    quiver::method_t<&i_tqnet_connection_listener_t::tqnet_connection_closed, quiver::kind_post,
                     guid_t{0x04ea9072341e2683ull, 0xda7b154f9b356de8ull},
                     "tqnet_connection_closed", quiver::versioned_u64_w,
                     quiver::wire_for<std::int32_t>>;
using tqnet_connection_receive =
    quiver::method_t<&i_tqnet_connection_listener_t::tqnet_connection_receive, quiver::kind_post,
                     guid_t{0x5ab8f8593e430066ull, 0x2a122331f43fbf3cull},
                     "tqnet_connection_receive", quiver::versioned_u64_w,
                     quiver::wire_for<base::auto_blob_t>>;
using tqnet_connection_rpc_address_logout =
    quiver::method_t<&i_tqnet_connection_listener_t::tqnet_connection_rpc_address_logout,
                     quiver::kind_post, guid_t{0x8c4eee4846e7d5a1ull, 0x4b1981e6253bb663ull},
                     "tqnet_connection_rpc_address_logout">;
}  // namespace connection_listener_m

namespace connection_m {
using get_storage_object =
    quiver::method_t<&i_tqnet_connection_t::get_storage_object, quiver::kind_send,
                     guid_t{0x6c2033788193e6e0ull, 0xb09aecb825c942fcull}, "get_storage_object">;
using post = quiver::method_t<&i_tqnet_connection_t::post, quiver::kind_post,
                              guid_t{0xdc6bcef72c90f2a7ull, 0x42a7872d1ffa4defull}, "post">;
}  // namespace connection_m

namespace service_connection_m {
using add_listener =
    quiver::method_t<&i_tqnet_service_connection_t::add_listener, quiver::kind_post,
                     guid_t{0xb3733d2577e0dec2ull, 0x0b58ca637328ce9eull}, "add_listener">;
using remove_listener =
    quiver::method_t<&i_tqnet_service_connection_t::remove_listener, quiver::kind_post,
                     guid_t{0x1425d2e6f246c332ull, 0x6f81632049b0c2d7ull}, "remove_listener">;
using set_listeners =
    quiver::method_t<&i_tqnet_service_connection_t::set_listeners, quiver::kind_post,
                     guid_t{0xa308e364d60c9906ull, 0xc46caaffadded718ull}, "set_listeners">;
using close = quiver::method_t<&i_tqnet_service_connection_t::close, quiver::kind_post,
                               guid_t{0x21ef9a039c67f2b4ull, 0x7b09e4f2815cbec7ull}, "close">;
using reject_close =
    quiver::method_t<&i_tqnet_service_connection_t::reject_close, quiver::kind_post,
                     guid_t{0xf5771cb41742bf86ull, 0x9d9f7de262ff0a8full}, "reject_close">;
}  // namespace service_connection_m

namespace service_listener_m {
using tqnet_disconnected =
    quiver::method_t<&i_tqnet_service_listener_t::tqnet_disconnected, quiver::kind_post,
                     guid_t{0xc7058256b046ffceull, 0xe69026f911caa0e4ull}, "tqnet_disconnected">;
using tqnet_connected =
    quiver::method_t<&i_tqnet_service_listener_t::tqnet_connected, quiver::kind_post,
                     guid_t{0xe29542a4aeba0a69ull, 0x907f39bbbdb673c8ull}, "tqnet_connected",
                     quiver::versioned_u64_w>;
}  // namespace service_listener_m

class tqnet_connection_listener_proxy_t final
    : public quiver::proxy_of_t<i_tqnet_connection_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void tqnet_connection_closed(const std::uint64_t& client_id, std::int32_t result) override {
    call<connection_listener_m::tqnet_connection_closed>(client_id, result);
  }
  void tqnet_connection_receive(const std::uint64_t& peer,
                                const base::auto_blob_t& message) override {
    call<connection_listener_m::tqnet_connection_receive>(peer, message);
  }
  void tqnet_connection_rpc_address_logout(const rpc_address_logout_t& logout) override {
    call<connection_listener_m::tqnet_connection_rpc_address_logout>(logout);
  }
};

class tqnet_connection_proxy_t final : public quiver::proxy_of_t<i_tqnet_connection_t> {
 public:
  using proxy_of_t::proxy_of_t;
  quiver::object_ref_t get_storage_object(const guid_t& storage_id) override {
    return call<connection_m::get_storage_object>(storage_id);
  }
  void post(const base::auto_blob_t& message) override { call<connection_m::post>(message); }
};

class tqnet_service_connection_proxy_t final
    : public quiver::proxy_of_t<i_tqnet_service_connection_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void add_listener(const quiver::rpc_address_t& address,
                    const connection_listener_ref_t& listener) override {
    call<service_connection_m::add_listener>(address, listener);
  }
  void remove_listener(const quiver::rpc_address_t& address) override {
    call<service_connection_m::remove_listener>(address);
  }
  void set_listeners(const connection_listener_map_t& listeners) override {
    call<service_connection_m::set_listeners>(listeners);
  }
  void close(bool now) override { call<service_connection_m::close>(now); }
  void reject_close() override { call<service_connection_m::reject_close>(); }
};

class tqnet_service_listener_proxy_t final : public quiver::proxy_of_t<i_tqnet_service_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void tqnet_disconnected() override { call<service_listener_m::tqnet_disconnected>(); }
  void tqnet_connected(const std::uint64_t& client_id) override {
    call<service_listener_m::tqnet_connected>(client_id);
  }
};

using tqnet_connection_listener_kit =
    quiver::interface_kit_t<tqnet_connection_listener_proxy_t,
                            connection_listener_m::tqnet_connection_closed,
                            connection_listener_m::tqnet_connection_receive,
                            connection_listener_m::tqnet_connection_rpc_address_logout>;
using tqnet_connection_kit =
    quiver::interface_kit_t<tqnet_connection_proxy_t, connection_m::get_storage_object,
                            connection_m::post>;
using tqnet_service_connection_kit =
    quiver::interface_kit_t<tqnet_service_connection_proxy_t, service_connection_m::add_listener,
                            service_connection_m::remove_listener,
                            service_connection_m::set_listeners, service_connection_m::close,
                            service_connection_m::reject_close>;
using tqnet_service_listener_kit =
    quiver::interface_kit_t<tqnet_service_listener_proxy_t, service_listener_m::tqnet_disconnected,
                            service_listener_m::tqnet_connected>;

}  // namespace quiver_impl
