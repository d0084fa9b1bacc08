#pragma once
// The entry side of the network RPC service: the service itself, the
// completion of a connection attempt, and the two descriptions of a
// connection.

#include <cstdint>

#include "rpc/apartments/connection_info.h"
#include "rpc/net/interfaces/connection.h"

namespace quiver_impl {

// A published object and the reference under which peers reach it.
struct storage_entry_t {
  quiver::object_ref_t reference;
  quiver::unknown_ref_t object;

  // Two fields: the nested reference, then the object.
  void write(quiver::i_stream_writer_t& out) const;
  void read(quiver::i_stream_reader_t& in);
};

class i_tqnet_service_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x50e9acc2a2e4389cull, 0x1a2a352cb032f9d5ull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_service_t";
  virtual std::uint64_t register_client(const quiver::rpc_address_t& address,
                                        const service_listener_ref_t& service_listener,
                                        const connection_listener_ref_t& connection_listener) = 0;
  virtual bool set_storage_object(const guid_t& storage_id, const storage_entry_t& entry) = 0;
  virtual bool unset_storage_object(const guid_t& storage_id) = 0;
  virtual quiver::unknown_ref_t get_object(const guid_t& storage_id) = 0;
  virtual tqnet_connection_ref_t acquire_connection(const std::uint64_t& client_id,
                                                    const quiver::rpc_address_t& caller,
                                                    const connection_listener_ref_t& listener) = 0;
  virtual void release_connection(const std::uint64_t& client_id,
                                  const quiver::rpc_address_t& caller) = 0;
  virtual void tqnet_reconnect() = 0;
};
using tqnet_service_ref_t = base::auto_acquire_t<i_tqnet_service_t>;

class i_tqnet_connect_future_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x3eb8caa16cb9b888ull, 0xaf39aa6e1498a571ull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_connect_future_t";
  virtual void callback(std::int32_t result) = 0;
};

class i_tqnet_socket_info_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x225c1bd0adec17a7ull, 0x7cb2a572c379e23aull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_socket_info_t";
  virtual connection_info_t get_connection_info() = 0;
};

class i_tqnet_connection_info_t : public quiver::i_unknown_t {
 public:
  static constexpr guid_t interface_id{0x226daa9e953e7a2cull, 0x1d833d4ff8e8c671ull};
  static constexpr const char interface_name[] = "quiver_impl::i_tqnet_connection_info_t";
  virtual connection_info_t get_connection_info(const std::uint64_t& client_id) = 0;
};

// The storage id under which the service publishes itself in the in-process
// and inter-process object storages; network apartments look it up there.
inline constexpr guid_t tqnet_service_object_id{0x3913407cdc212ea7ull, 0x8c41482baa32fe6full};

// Ids of the service object's two internal faces; nothing is generated for them.
inline constexpr guid_t close_handler_interface_id{0xf2f82f6fe6262a43ull, 0xe98eeafc890c01d0ull};
inline constexpr guid_t storage_provider_interface_id{0x1c7d64faf43aa049ull, 0x055898f69b4d8a17ull};

namespace service_m {
struct register_client
    : quiver::method_t<&i_tqnet_service_t::register_client, quiver::kind_send,
                       guid_t{0x02c1e34775babd88ull, 0xe9d6197030d55155ull}, "register_client"> {
  using result_wire_t = quiver::versioned_u64_w;
};
using set_storage_object =
    quiver::method_t<&i_tqnet_service_t::set_storage_object, quiver::kind_send,
                     guid_t{0xb0b9e5f68d0657f7ull, 0x772d37586b2d9087ull}, "set_storage_object">;
using unset_storage_object =
    quiver::method_t<&i_tqnet_service_t::unset_storage_object, quiver::kind_send,
                     guid_t{0x70c847cd7c40d68bull, 0xc8e991339973390bull}, "unset_storage_object">;
using get_object =
    quiver::method_t<&i_tqnet_service_t::get_object, quiver::kind_send,
                     guid_t{0x8ff50b61117864b6ull, 0x90cac5fd48552b7cull}, "get_object">;
using acquire_connection =
    quiver::method_t<&i_tqnet_service_t::acquire_connection, quiver::kind_send,
                     guid_t{0x52be050474d4c3e7ull, 0xd5089a099afed5baull}, "acquire_connection",
                     quiver::versioned_u64_w, quiver::wire_for<quiver::rpc_address_t>,
                     quiver::wire_for<connection_listener_ref_t>>;
using release_connection =
    quiver::method_t<&i_tqnet_service_t::release_connection, quiver::kind_post,
                     guid_t{0x3deff588ae378356ull, 0x1eafe78efd2cb325ull}, "release_connection",
                     quiver::versioned_u64_w, quiver::wire_for<quiver::rpc_address_t>>;
using tqnet_reconnect =
    quiver::method_t<&i_tqnet_service_t::tqnet_reconnect, quiver::kind_post,
                     guid_t{0x5d4e7c2a59c7e607ull, 0x5b754724c0e0d625ull}, "tqnet_reconnect">;
}  // namespace service_m

namespace connect_future_m {
using callback = quiver::method_t<&i_tqnet_connect_future_t::callback, quiver::kind_post,
                                  guid_t{0x642dbf8f4622cd7aull, 0x02e43db961d6a15aull}, "callback">;
}  // namespace connect_future_m

namespace socket_info_m {
using get_connection_info =
    quiver::method_t<&i_tqnet_socket_info_t::get_connection_info, quiver::kind_send,
                     guid_t{0xd3a0cb71817b29eeull, 0xec65754e48c3c62cull}, "get_connection_info">;
}  // namespace socket_info_m

namespace connection_info_m {
using get_connection_info =
    quiver::method_t<&i_tqnet_connection_info_t::get_connection_info, quiver::kind_send,
                     guid_t{0xab44f01894940ea1ull, 0x1db40231f2bfeb58ull}, "get_connection_info",
                     quiver::versioned_u64_w>;
}  // namespace connection_info_m

class tqnet_service_proxy_t final : public quiver::proxy_of_t<i_tqnet_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint64_t register_client(const quiver::rpc_address_t& address,
                                const service_listener_ref_t& service_listener,
                                const connection_listener_ref_t& connection_listener) override {
    return call<service_m::register_client>(address, service_listener, connection_listener);
  }
  bool set_storage_object(const guid_t& storage_id, const storage_entry_t& entry) override {
    return call<service_m::set_storage_object>(storage_id, entry);
  }
  bool unset_storage_object(const guid_t& storage_id) override {
    return call<service_m::unset_storage_object>(storage_id);
  }
  quiver::unknown_ref_t get_object(const guid_t& storage_id) override {
    return call<service_m::get_object>(storage_id);
  }
  tqnet_connection_ref_t acquire_connection(const std::uint64_t& client_id,
                                            const quiver::rpc_address_t& caller,
                                            const connection_listener_ref_t& listener) override {
    return call<service_m::acquire_connection>(client_id, caller, listener);
  }
  void release_connection(const std::uint64_t& client_id,
                          const quiver::rpc_address_t& caller) override {
    call<service_m::release_connection>(client_id, caller);
  }
  void tqnet_reconnect() override { call<service_m::tqnet_reconnect>(); }
};

class tqnet_connect_future_proxy_t final : public quiver::proxy_of_t<i_tqnet_connect_future_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void callback(std::int32_t result) override { call<connect_future_m::callback>(result); }
};

class tqnet_socket_info_proxy_t final : public quiver::proxy_of_t<i_tqnet_socket_info_t> {
 public:
  using proxy_of_t::proxy_of_t;
  connection_info_t get_connection_info() override {
    return call<socket_info_m::get_connection_info>();
  }
};

class tqnet_connection_info_proxy_t final : public quiver::proxy_of_t<i_tqnet_connection_info_t> {
 public:
  using proxy_of_t::proxy_of_t;
  connection_info_t get_connection_info(const std::uint64_t& client_id) override {
    return call<connection_info_m::get_connection_info>(client_id);
  }
};

using tqnet_service_kit =
    quiver::interface_kit_t<tqnet_service_proxy_t, service_m::register_client,
                            service_m::set_storage_object, service_m::unset_storage_object,
                            service_m::get_object, service_m::acquire_connection,
                            service_m::release_connection, service_m::tqnet_reconnect>;
using tqnet_connect_future_kit =
    quiver::interface_kit_t<tqnet_connect_future_proxy_t, connect_future_m::callback>;
using tqnet_socket_info_kit =
    quiver::interface_kit_t<tqnet_socket_info_proxy_t, socket_info_m::get_connection_info>;
using tqnet_connection_info_kit =
    quiver::interface_kit_t<tqnet_connection_info_proxy_t, connection_info_m::get_connection_info>;

}  // namespace quiver_impl
