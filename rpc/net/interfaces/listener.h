#pragma once
// The public listener of the machine's registration and the diagnostic
// question whether a connection to a peer has expired.

#include <cstdint>

#include "rpc/kit/kit.h"

namespace quiver {

class i_tqnet_listener_t : public i_unknown_t {
 public:
  static constexpr guid_t interface_id{0xea1c0a8de2839a53ull, 0xf267bf3442f53daeull};
  static constexpr const char interface_name[] = "quiver::i_tqnet_listener_t";
  virtual void tqnet_connected(const std::uint64_t& client_id) = 0;
  virtual void tqnet_disconnected() = 0;
};

namespace tqnet_listener_m {
using tqnet_connected = method_t<&i_tqnet_listener_t::tqnet_connected, kind_send,
                                 guid_t{0xed9c5452d0af0be1ull, 0x8d1bd84074e30cfdull},
                                 "tqnet_connected", versioned_u64_w>;
using tqnet_disconnected =
    method_t<&i_tqnet_listener_t::tqnet_disconnected, kind_send,
             guid_t{0xcecb71ae78161a7aull, 0xdbe77f3ca80e4876ull}, "tqnet_disconnected">;
}  // namespace tqnet_listener_m

class tqnet_listener_proxy_t final : public proxy_of_t<i_tqnet_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void tqnet_connected(const std::uint64_t& client_id) override {
    call<tqnet_listener_m::tqnet_connected>(client_id);
  }
  void tqnet_disconnected() override { call<tqnet_listener_m::tqnet_disconnected>(); }
};
using tqnet_listener_kit =
    interface_kit_t<tqnet_listener_proxy_t, tqnet_listener_m::tqnet_connected,
                    tqnet_listener_m::tqnet_disconnected>;

}  // namespace quiver

namespace quiver_debug {

class i_tqnet_connection_lifecycle_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xf8cd72d3a7e803e6ull, 0x537b4159923ecf1eull};
  static constexpr const char interface_name[] = "quiver_debug::i_tqnet_connection_lifecycle_t";
  virtual bool is_connection_expired(const std::uint64_t& client_id) = 0;
};

namespace connection_lifecycle_m {
using is_connection_expired =
    quiver::method_t<&i_tqnet_connection_lifecycle_t::is_connection_expired, quiver::kind_send,
                     quiver::guid_t{0x87b9ab9e1d39917full, 0x05079f19769c193full},
                     "is_connection_expired", quiver::versioned_u64_w>;
}  // namespace connection_lifecycle_m

class tqnet_connection_lifecycle_proxy_t final
    : public quiver::proxy_of_t<i_tqnet_connection_lifecycle_t> {
 public:
  using proxy_of_t::proxy_of_t;
  bool is_connection_expired(const std::uint64_t& client_id) override {
    return call<connection_lifecycle_m::is_connection_expired>(client_id);
  }
};
using tqnet_connection_lifecycle_kit =
    quiver::interface_kit_t<tqnet_connection_lifecycle_proxy_t,
                            connection_lifecycle_m::is_connection_expired>;

}  // namespace quiver_debug
