/*
 * Gives two services the means to be called across processes: interfaces, method aliases with guid
 * and call kind, forwarding proxies and the kits that join them. Both services share one alias
 * namespace, although they are separate interfaces with separate ids and kits. Everything is
 * two-way except remote_connect, which is posted, so a connect request tells its caller nothing
 * about how it went.
 */
#pragma once
// The configuration service (a text per key, set with a number) and the
// remote-desk service (connect to a peer, list recent sessions). Note the
// argument orders: config_set writes the number first, remote_connect the
// text first.

#include <cstdint>
#include <vector>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

using recent_sessions_t = std::vector<recent_session_t>;

// Reads and writes are both sends, so a config_get that follows a config_set by the same caller is
// made after the callee has finished the write.
class i_config_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1a136bc5bbfa5ac6ull, 0x4c9a0d3742ce2d54ull};
  static constexpr const char interface_name[] = "spine::i_config_service_t";
  // There is no separate sign for an unknown key: the result is just a text, so an implementation
  // that answers unknown keys with an empty one makes them look like empty values.
  virtual base::string_t config_get(const base::string_t& key) = 0;
  // Two-way although it answers nothing: the caller waits for the callee.
  virtual void config_set(const std::int32_t& number, const base::string_t& key,
                          const base::string_t& value) = 0;
};

// Independent of the configuration service; an object that implements both is asked for this one
// by a query.
class i_remote_desk_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xb1cef0d85040f8b8ull, 0x8178eae01f9e6ea6ull};
  static constexpr const char interface_name[] = "spine::i_remote_desk_service_t";
  // Posted and without a callback parameter, so neither success nor failure comes back through
  // this interface.
  virtual void remote_connect(const base::string_t& peer, const std::int32_t& number) = 0;
  virtual recent_sessions_t remote_get_recent_sessions(const std::uint32_t& number) = 0;
};

namespace config_service_m {
using quiver::guid_t;
using quiver::kind_send;
using quiver::method_t;
using get = method_t<&i_config_service_t::config_get, kind_send,
                     guid_t{0xc361f8d740c0aa44ull, 0xbaa2ddacece2bfc3ull}, "config_get">;
using set = method_t<&i_config_service_t::config_set, kind_send,
                     guid_t{0x34d1e6d92538337bull, 0xcbdb16946d393ac6ull}, "config_set">;
using connect = method_t<&i_remote_desk_service_t::remote_connect, quiver::kind_post,
                         guid_t{0x81eda81eaaf45998ull, 0xd3169d73fd139290ull}, "remote_connect">;
using recent_sessions =
    method_t<&i_remote_desk_service_t::remote_get_recent_sessions, kind_send,
             guid_t{0x62330c50e17124d4ull, 0x08043a1d43adfee1ull}, "remote_get_recent_sessions">;
}  // namespace config_service_m

class config_service_proxy_t final : public quiver::proxy_of_t<i_config_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  base::string_t config_get(const base::string_t& key) override {
    return call<config_service_m::get>(key);
  }
  void config_set(const std::int32_t& number, const base::string_t& key,
                  const base::string_t& value) override {
    // Number, key, value, as in the interface. Swapping key and value would still compile, since
    // both are texts.
    call<config_service_m::set>(number, key, value);
  }
};

class remote_desk_service_proxy_t final : public quiver::proxy_of_t<i_remote_desk_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void remote_connect(const base::string_t& peer, const std::int32_t& number) override {
    call<config_service_m::connect>(peer, number);
  }
  recent_sessions_t remote_get_recent_sessions(const std::uint32_t& number) override {
    return call<config_service_m::recent_sessions>(number);
  }
};

using config_service_kit =
    quiver::interface_kit_t<config_service_proxy_t, config_service_m::get, config_service_m::set>;
using remote_desk_service_kit =
    quiver::interface_kit_t<remote_desk_service_proxy_t, config_service_m::connect,
                            config_service_m::recent_sessions>;

}  // namespace spine
