#pragma once
// Named navigation targets and the services that move between them. The
// full service derives from the simple one; its inherited navigate_to keeps
// the simple service's method id, so both proxies send the same call and
// one invoker serves it (which asks the target for the simple service).

#include <vector>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

class i_navigation_target_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xf8afad226c3f7197ull, 0x1204826c4d0da6b3ull};
  static constexpr const char interface_name[] = "spine::i_navigation_target_t";
  virtual layout_t navigation_target_get_layout() = 0;
  virtual void navigate_from() = 0;
};
using navigation_target_ref_t = base::auto_acquire_t<i_navigation_target_t>;
using navigation_targets_t = std::vector<navigation_target_ref_t>;

class i_simple_navigation_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x5ddac78b13db0375ull, 0x9b11a663b99fe55bull};
  static constexpr const char interface_name[] = "spine::i_simple_navigation_service_t";
  virtual void navigate_to(const base::string_t& target_name) = 0;
};

class i_navigation_service_listener_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x0fd153267a43ee7dull, 0x999814c80c583812ull};
  static constexpr const char interface_name[] = "spine::i_navigation_service_listener_t";
  virtual void on_navigation_target_registered(const base::string_t& target_name) = 0;
};
using navigation_listener_ref_t = base::auto_acquire_t<i_navigation_service_listener_t>;

class i_navigation_service_t : public i_simple_navigation_service_t {
 public:
  static constexpr quiver::guid_t interface_id{0x8d08a3a696485759ull, 0x00f8339de728c066ull};
  static constexpr const char interface_name[] = "spine::i_navigation_service_t";
  virtual void navigate_back() = 0;
  virtual void register_navigation_target(const base::string_t& target_name,
                                          const navigation_target_ref_t& target) = 0;
  virtual navigation_targets_t get_all_navigation_targets(const base::string_t& query) = 0;
  virtual void register_listener(const base::string_t& listener_name,
                                 const navigation_listener_ref_t& listener) = 0;
  virtual void unregister_listener(const base::string_t& listener_name) = 0;
};

namespace navigation_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::kind_send;
using quiver::method_t;
using get_layout =
    method_t<&i_navigation_target_t::navigation_target_get_layout, kind_send,
             guid_t{0x902faa662ab97146ull, 0xe36615dd9749f66cull}, "navigation_target_get_layout">;
using navigate_from =
    method_t<&i_navigation_target_t::navigate_from, kind_post,
             guid_t{0x499da20d5a40bc99ull, 0xbfbe7b2cf427b216ull}, "navigate_from">;
using navigate_to = method_t<&i_simple_navigation_service_t::navigate_to, kind_post,
                             guid_t{0x1c6899eb087e16d2ull, 0x6fb80025cffcf62cull}, "navigate_to">;
using on_target_registered =
    method_t<&i_navigation_service_listener_t::on_navigation_target_registered, kind_post,
             guid_t{0xf3d2e9765e11f588ull, 0x81dd899700ed9a54ull},
             "on_navigation_target_registered">;
using navigate_back =
    method_t<&i_navigation_service_t::navigate_back, kind_post,
             guid_t{0x1c2682edd204a2cdull, 0xd82d76e5e3274411ull}, "navigate_back">;
using register_target =
    method_t<&i_navigation_service_t::register_navigation_target, kind_post,
             guid_t{0x7ba52a58e4fb73dfull, 0xa4fcc6960ee48f4dull}, "register_navigation_target">;
using get_all_targets =
    method_t<&i_navigation_service_t::get_all_navigation_targets, kind_send,
             guid_t{0x71314ca48160b88cull, 0x9ebd83496c0edcd6ull}, "get_all_navigation_targets">;
using register_listener =
    method_t<&i_navigation_service_t::register_listener, kind_post,
             guid_t{0x56513397090a98e4ull, 0x00d2193d4a1d429eull}, "register_listener">;
using unregister_listener =
    method_t<&i_navigation_service_t::unregister_listener, kind_post,
             guid_t{0x8c60901f46ef5d42ull, 0x2dc8160c4996071bull}, "unregister_listener">;
}  // namespace navigation_m

class navigation_target_proxy_t final : public quiver::proxy_of_t<i_navigation_target_t> {
 public:
  using proxy_of_t::proxy_of_t;
  layout_t navigation_target_get_layout() override { return call<navigation_m::get_layout>(); }
  void navigate_from() override { call<navigation_m::navigate_from>(); }
};

class simple_navigation_service_proxy_t final
    : public quiver::proxy_of_t<i_simple_navigation_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void navigate_to(const base::string_t& name) override { call<navigation_m::navigate_to>(name); }
};

class navigation_service_listener_proxy_t final
    : public quiver::proxy_of_t<i_navigation_service_listener_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void on_navigation_target_registered(const base::string_t& name) override {
    call<navigation_m::on_target_registered>(name);
  }
};

class navigation_service_proxy_t final : public quiver::proxy_of_t<i_navigation_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override {
    if (id == i_simple_navigation_service_t::interface_id)
      return quiver::answer_as<i_simple_navigation_service_t>(this);
    return proxy_of_t::query_interface(id);
  }
  void navigate_to(const base::string_t& name) override { call<navigation_m::navigate_to>(name); }
  void navigate_back() override { call<navigation_m::navigate_back>(); }
  void register_navigation_target(const base::string_t& name,
                                  const navigation_target_ref_t& target) override {
    call<navigation_m::register_target>(name, target);
  }
  navigation_targets_t get_all_navigation_targets(const base::string_t& query) override {
    return call<navigation_m::get_all_targets>(query);
  }
  void register_listener(const base::string_t& name,
                         const navigation_listener_ref_t& listener) override {
    call<navigation_m::register_listener>(name, listener);
  }
  void unregister_listener(const base::string_t& name) override {
    call<navigation_m::unregister_listener>(name);
  }
};

using navigation_target_kit =
    quiver::interface_kit_t<navigation_target_proxy_t, navigation_m::get_layout,
                            navigation_m::navigate_from>;
using simple_navigation_service_kit =
    quiver::interface_kit_t<simple_navigation_service_proxy_t, navigation_m::navigate_to>;
using navigation_service_listener_kit = quiver::interface_kit_t<navigation_service_listener_proxy_t,
                                                                navigation_m::on_target_registered>;
// The inherited navigate_to is registered with the simple service only.
using navigation_service_kit =
    quiver::interface_kit_t<navigation_service_proxy_t, navigation_m::navigate_back,
                            navigation_m::register_target, navigation_m::get_all_targets,
                            navigation_m::register_listener, navigation_m::unregister_listener>;

}  // namespace spine
