#pragma once
// The server-time interface, which another party may export and this
// program only carries, and the two application notifications whose
// classes belong to the notification service: here they get their id lists
// and value holders, so this process keeps and forwards them.

#include <cstdint>

#include "pluginhost/value.h"
#include "rpc/kit/kit.h"

namespace app {

class i_server_time_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x850c76304c6dc505ull, 0x2023d939520e9395ull};
  static constexpr const char interface_name[] = "app::i_server_time_t";
  virtual std::uint64_t server_time_get_current() = 0;
  virtual void temp() = 0;
};

namespace server_time_m {
using get_current = quiver::method_t<&i_server_time_t::server_time_get_current, quiver::kind_send,
                                     quiver::guid_t{0x19405590919df298ull, 0xb7bbd48632dc3c18ull},
                                     "server_time_get_current">;
using temp = quiver::method_t<&i_server_time_t::temp, quiver::kind_post,
                              quiver::guid_t{0x0bda439b6a4f9c44ull, 0x16e63ad03adc9e21ull}, "temp">;
}  // namespace server_time_m

class server_time_proxy_t final : public quiver::proxy_of_t<i_server_time_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint64_t server_time_get_current() override { return call<server_time_m::get_current>(); }
  void temp() override { call<server_time_m::temp>(); }
};
using server_time_kit =
    quiver::interface_kit_t<server_time_proxy_t, server_time_m::get_current, server_time_m::temp>;

class i_app_notification_t : public spine::i_value_t {
 public:
  static constexpr quiver::guid_t interface_id{0xaa208fb205c3fc99ull, 0xd9a23aa655b2337full};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_app_notification_t, spine::i_value_t>();
  }
};
// Its payload is a u32 and a string, raw.
class i_app_text_notification_t : public i_app_notification_t {
 public:
  static constexpr quiver::guid_t interface_id{0x448e7144a836a6ceull, 0x9fedd9c507644c4aull};
  static const quiver::guid_array_t& iids() {
    return quiver::id_list<i_app_text_notification_t, i_app_notification_t, spine::i_value_t>();
  }
};

using server_time_unit =
    quiver::unit_t<quiver::kits_t<server_time_kit>,
                   quiver::holders_t<i_app_notification_t, i_app_text_notification_t>>;

// Runs at start-up and again when the service starts its network RPC.
void register_server_time_interface();

}  // namespace app
