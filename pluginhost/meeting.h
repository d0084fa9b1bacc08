#pragma once
// Meetings: the service creates or finds one and answers on a service
// callback; a meeting tells its id and title and is joined, left and shown,
// each answered on a meeting callback. Every request that takes a callback
// is posted; only the id and the title wait for their answer.

#include <cstdint>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

class i_meeting_callback_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xe5c5950915eadcfbull, 0x7b4069828a455aa3ull};
  static constexpr const char interface_name[] = "spine::i_meeting_callback_t";
  virtual void meeting_join_callback(const std::int32_t& code) = 0;
  virtual void meeting_leave_callback(const std::int32_t& code) = 0;
  virtual void meeting_show_callback(const std::int32_t& code) = 0;
};
using meeting_callback_ref_t = base::auto_acquire_t<i_meeting_callback_t>;

class i_meeting_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x53504b1888da4c7cull, 0x1a04d7e74418c1d5ull};
  static constexpr const char interface_name[] = "spine::i_meeting_t";
  virtual std::uint64_t meeting_get_id() = 0;
  virtual base::string_t meeting_get_title() = 0;
  virtual void meeting_join(const meeting_join_params_t& params,
                            const meeting_callback_ref_t& callback) = 0;
  virtual void meeting_leave(const meeting_callback_ref_t& callback) = 0;
  virtual void meeting_show(const meeting_callback_ref_t& callback) = 0;
};
using meeting_ref_t = base::auto_acquire_t<i_meeting_t>;

class i_meeting_service_callback_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x1c6a6e369038eaa0ull, 0x7f2617d5cae8f7a8ull};
  static constexpr const char interface_name[] = "spine::i_meeting_service_callback_t";
  virtual void meeting_create_callback(const std::int32_t& code, const meeting_ref_t& meeting) = 0;
  virtual void meeting_get_callback(const std::int32_t& code, const meeting_ref_t& meeting) = 0;
};
using meeting_service_callback_ref_t = base::auto_acquire_t<i_meeting_service_callback_t>;

class i_meeting_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xc396936828a6a3bdull, 0x4f62edb88033dd1dull};
  static constexpr const char interface_name[] = "spine::i_meeting_service_t";
  virtual void meeting_create(const meeting_create_params_t& params,
                              const meeting_service_callback_ref_t& callback) = 0;
  virtual void meeting_get(const std::uint64_t& meeting_id,
                           const meeting_service_callback_ref_t& callback) = 0;
};

namespace meeting_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::method_t;
using join_callback =
    method_t<&i_meeting_callback_t::meeting_join_callback, kind_post,
             guid_t{0x5b84b43842c7a9d8ull, 0x0e0600fd45073a0dull}, "meeting_join_callback">;
using leave_callback =
    method_t<&i_meeting_callback_t::meeting_leave_callback, kind_post,
             guid_t{0x666d799c8484ac5full, 0x3b98eb555a248e63ull}, "meeting_leave_callback">;
using show_callback =
    method_t<&i_meeting_callback_t::meeting_show_callback, kind_post,
             guid_t{0xd484a90cb8010237ull, 0x4acdaa0d5e1968f8ull}, "meeting_show_callback">;
using get_id = method_t<&i_meeting_t::meeting_get_id, quiver::kind_send,
                        guid_t{0xa400663c56dcad45ull, 0x71ed0e95fd3d0a26ull}, "meeting_get_id">;
using get_title =
    method_t<&i_meeting_t::meeting_get_title, quiver::kind_send,
             guid_t{0x9d433919ac6aec3eull, 0xe7d7fe4d388ab860ull}, "meeting_get_title">;
using join = method_t<&i_meeting_t::meeting_join, kind_post,
                      guid_t{0x058694de962236acull, 0x8d9d6eff391a46b6ull}, "meeting_join">;
using leave = method_t<&i_meeting_t::meeting_leave, kind_post,
                       guid_t{0x4f9dad339334e033ull, 0x1433dff933edd177ull}, "meeting_leave">;
using show = method_t<&i_meeting_t::meeting_show, kind_post,
                      guid_t{0x9a581d8e1301b8e2ull, 0xad5fa427a6c6c964ull}, "meeting_show">;
using create_callback =
    method_t<&i_meeting_service_callback_t::meeting_create_callback, kind_post,
             guid_t{0xd77c22b0c67ea1fdull, 0xda41d1016d516f09ull}, "meeting_create_callback">;
using get_callback =
    method_t<&i_meeting_service_callback_t::meeting_get_callback, kind_post,
             guid_t{0xe220487b76fb2ce4ull, 0x2155ef1bb731e734ull}, "meeting_get_callback">;
using create = method_t<&i_meeting_service_t::meeting_create, kind_post,
                        guid_t{0x50cc586466a4168aull, 0x3e1d7f829b65346aull}, "meeting_create">;
using get = method_t<&i_meeting_service_t::meeting_get, kind_post,
                     guid_t{0x83490f343ab35d63ull, 0xa3740086e743e17cull}, "meeting_get">;
}  // namespace meeting_m

class meeting_callback_proxy_t final : public quiver::proxy_of_t<i_meeting_callback_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void meeting_join_callback(const std::int32_t& code) override {
    call<meeting_m::join_callback>(code);
  }
  void meeting_leave_callback(const std::int32_t& code) override {
    call<meeting_m::leave_callback>(code);
  }
  void meeting_show_callback(const std::int32_t& code) override {
    call<meeting_m::show_callback>(code);
  }
};

class meeting_proxy_t final : public quiver::proxy_of_t<i_meeting_t> {
 public:
  using proxy_of_t::proxy_of_t;
  std::uint64_t meeting_get_id() override { return call<meeting_m::get_id>(); }
  base::string_t meeting_get_title() override { return call<meeting_m::get_title>(); }
  void meeting_join(const meeting_join_params_t& params,
                    const meeting_callback_ref_t& callback) override {
    call<meeting_m::join>(params, callback);
  }
  void meeting_leave(const meeting_callback_ref_t& callback) override {
    call<meeting_m::leave>(callback);
  }
  void meeting_show(const meeting_callback_ref_t& callback) override {
    call<meeting_m::show>(callback);
  }
};

class meeting_service_callback_proxy_t final
    : public quiver::proxy_of_t<i_meeting_service_callback_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void meeting_create_callback(const std::int32_t& code, const meeting_ref_t& meeting) override {
    call<meeting_m::create_callback>(code, meeting);
  }
  void meeting_get_callback(const std::int32_t& code, const meeting_ref_t& meeting) override {
    call<meeting_m::get_callback>(code, meeting);
  }
};

class meeting_service_proxy_t final : public quiver::proxy_of_t<i_meeting_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void meeting_create(const meeting_create_params_t& params,
                      const meeting_service_callback_ref_t& callback) override {
    call<meeting_m::create>(params, callback);
  }
  void meeting_get(const std::uint64_t& id,
                   const meeting_service_callback_ref_t& callback) override {
    call<meeting_m::get>(id, callback);
  }
};

using meeting_callback_kit =
    quiver::interface_kit_t<meeting_callback_proxy_t, meeting_m::join_callback,
                            meeting_m::leave_callback, meeting_m::show_callback>;
using meeting_kit =
    quiver::interface_kit_t<meeting_proxy_t, meeting_m::get_id, meeting_m::get_title,
                            meeting_m::join, meeting_m::leave, meeting_m::show>;
using meeting_service_callback_kit =
    quiver::interface_kit_t<meeting_service_callback_proxy_t, meeting_m::create_callback,
                            meeting_m::get_callback>;
using meeting_service_kit =
    quiver::interface_kit_t<meeting_service_proxy_t, meeting_m::create, meeting_m::get>;

}  // namespace spine
