#pragma once
// The user information service and the callback it answers on. Every
// method is posted; information reaches a component only through its
// callback. The two user_info_get methods are two methods: two slots, two
// method ids, two invokers.

#include <cstdint>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

class i_user_info_service_callback_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xe64911d8c7a6d0b2ull, 0x32c18ce59e1960adull};
  static constexpr const char interface_name[] = "spine::i_user_info_service_callback_t";
  virtual void user_info_callback_register(const user_info_t& info, const std::int32_t& code) = 0;
  virtual void user_info_callback_receive(const user_info_t& info, const std::int32_t& code) = 0;
  virtual void user_info_callback_update(const user_info_t& info) = 0;
};
using user_info_callback_ref_t = base::auto_acquire_t<i_user_info_service_callback_t>;

class i_user_info_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x4141dc6067dabfd0ull, 0xc054fb4317819fabull};
  static constexpr const char interface_name[] = "spine::i_user_info_service_t";
  virtual void user_info_register(const base::string_t& text, const base::auto_blob_t& data,
                                  const user_info_callback_ref_t& callback) = 0;
  virtual void user_info_get(const user_info_callback_ref_t& callback) = 0;
  virtual void user_info_get(const std::uint64_t& number,
                             const user_info_callback_ref_t& callback) = 0;
  virtual void user_info_update(const user_info_t& info) = 0;
  virtual void user_info_remove_callback(const user_info_callback_ref_t& callback) = 0;
};

namespace user_info_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::method_t;
using service_t = i_user_info_service_t;
using callback_t = i_user_info_service_callback_t;
using register_info =
    method_t<&service_t::user_info_register, kind_post,
             guid_t{0x0f85b9177cf014b9ull, 0xcb071f8fbb90355eull}, "user_info_register">;
using get =
    method_t<static_cast<void (service_t::*)(const user_info_callback_ref_t&)>(
                 &service_t::user_info_get),
             kind_post, guid_t{0x9f7bc94fef3dc73cull, 0xefe74e04ba54a214ull}, "user_info_get">;
using get_number =
    method_t<static_cast<void (service_t::*)(
                 const std::uint64_t&, const user_info_callback_ref_t&)>(&service_t::user_info_get),
             kind_post, guid_t{0x3cd12bbc591b04d2ull, 0x2ea9c9025bbbc1ebull}, "user_info_get">;
using update = method_t<&service_t::user_info_update, kind_post,
                        guid_t{0x4c0e0ca86a4befa1ull, 0x4f79f260f2f00720ull}, "user_info_update">;
using remove_callback =
    method_t<&service_t::user_info_remove_callback, kind_post,
             guid_t{0x052a50dcbdc38a00ull, 0xc5c38a475433b53bull}, "user_info_remove_callback">;
using on_register =
    method_t<&callback_t::user_info_callback_register, kind_post,
             guid_t{0x1e54f91e5da0e868ull, 0x83ae23006ce14a19ull}, "user_info_callback_register">;
using on_receive =
    method_t<&callback_t::user_info_callback_receive, kind_post,
             guid_t{0x1fd2069ffe2924bcull, 0x356a1a2386fcef2bull}, "user_info_callback_receive">;
using on_update =
    method_t<&callback_t::user_info_callback_update, kind_post,
             guid_t{0x1ef74b55206589e3ull, 0xc68d6ba43e204627ull}, "user_info_callback_update">;
}  // namespace user_info_m

class user_info_service_proxy_t final : public quiver::proxy_of_t<i_user_info_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void user_info_register(const base::string_t& text, const base::auto_blob_t& data,
                          const user_info_callback_ref_t& callback) override {
    call<user_info_m::register_info>(text, data, callback);
  }
  void user_info_get(const user_info_callback_ref_t& callback) override {
    call<user_info_m::get>(callback);
  }
  void user_info_get(const std::uint64_t& number,
                     const user_info_callback_ref_t& callback) override {
    call<user_info_m::get_number>(number, callback);
  }
  void user_info_update(const user_info_t& info) override { call<user_info_m::update>(info); }
  void user_info_remove_callback(const user_info_callback_ref_t& callback) override {
    call<user_info_m::remove_callback>(callback);
  }
};

class user_info_service_callback_proxy_t final
    : public quiver::proxy_of_t<i_user_info_service_callback_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void user_info_callback_register(const user_info_t& info, const std::int32_t& code) override {
    call<user_info_m::on_register>(info, code);
  }
  void user_info_callback_receive(const user_info_t& info, const std::int32_t& code) override {
    call<user_info_m::on_receive>(info, code);
  }
  void user_info_callback_update(const user_info_t& info) override {
    call<user_info_m::on_update>(info);
  }
};

using user_info_service_kit =
    quiver::interface_kit_t<user_info_service_proxy_t, user_info_m::register_info, user_info_m::get,
                            user_info_m::get_number, user_info_m::update,
                            user_info_m::remove_callback>;
using user_info_service_callback_kit =
    quiver::interface_kit_t<user_info_service_callback_proxy_t, user_info_m::on_register,
                            user_info_m::on_receive, user_info_m::on_update>;

}  // namespace spine
