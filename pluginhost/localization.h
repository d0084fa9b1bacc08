#pragma once
// Text providers, the localization service (itself a provider, which also
// takes providers in and lets them go) and the toast service. tq_loc is the
// one two-way method; the service's inherited tq_loc keeps the provider's
// method id and invoker.

#include <cstdint>

#include "base/strings/string.h"
#include "rpc/kit/kit.h"

namespace spine {

class i_localization_provider_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0x557d0c281086e6bbull, 0x6ba2cbe7ea175abfull};
  static constexpr const char interface_name[] = "spine::i_localization_provider_t";
  virtual base::string_t tq_loc(const base::string_t& text) = 0;
};
using localization_provider_ref_t = base::auto_acquire_t<i_localization_provider_t>;

class i_localization_service_t : public i_localization_provider_t {
 public:
  static constexpr quiver::guid_t interface_id{0x9f231591bdb88dbdull, 0xb593e69ba3b4bcdeull};
  static constexpr const char interface_name[] = "spine::i_localization_service_t";
  virtual void localization_register_provider(const localization_provider_ref_t& provider,
                                              const base::string_t& text) = 0;
  virtual void localization_unregister_provider(const base::string_t& text) = 0;
};

class i_toast_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xe8f6542c01285f5aull, 0xa3d81b04b9759b73ull};
  static constexpr const char interface_name[] = "spine::i_toast_service_t";
  virtual void add_toast(const std::uint64_t& number, const std::int32_t& value) = 0;
  virtual void remove_toast(const std::uint64_t& number) = 0;
};

namespace localization_m {
using quiver::guid_t;
using quiver::kind_post;
using quiver::method_t;
using tq_loc = method_t<&i_localization_provider_t::tq_loc, quiver::kind_send,
                        guid_t{0x05ff3c29e08c26e5ull, 0x4aedb55e53b3ca6aull}, "tq_loc">;
using register_provider = method_t<&i_localization_service_t::localization_register_provider,
                                   kind_post, guid_t{0x437d47a64cf2a238ull, 0x6f7ff065bb5da4f0ull},
                                   "localization_register_provider">;
using unregister_provider =
    method_t<&i_localization_service_t::localization_unregister_provider, kind_post,
             guid_t{0x42919e211271a57dull, 0x183666d24d94e40dull},
             "localization_unregister_provider">;
using add_toast = method_t<&i_toast_service_t::add_toast, kind_post,
                           guid_t{0xfd5b0d04d66d6d2bull, 0xb391d5448713a46bull}, "add_toast">;
using remove_toast = method_t<&i_toast_service_t::remove_toast, kind_post,
                              guid_t{0xc4162681233d13b9ull, 0x4cf07643c6da235bull}, "remove_toast">;
}  // namespace localization_m

class localization_provider_proxy_t final : public quiver::proxy_of_t<i_localization_provider_t> {
 public:
  using proxy_of_t::proxy_of_t;
  base::string_t tq_loc(const base::string_t& text) override {
    return call<localization_m::tq_loc>(text);
  }
};

class localization_service_proxy_t final : public quiver::proxy_of_t<i_localization_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  quiver::i_unknown_t* query_interface(const quiver::guid_t& id) override {
    if (id == i_localization_provider_t::interface_id) {
      return quiver::answer_as<i_localization_provider_t>(this);
    }
    return proxy_of_t::query_interface(id);
  }
  base::string_t tq_loc(const base::string_t& text) override {
    return call<localization_m::tq_loc>(text);
  }
  void localization_register_provider(const localization_provider_ref_t& provider,
                                      const base::string_t& text) override {
    call<localization_m::register_provider>(provider, text);
  }
  void localization_unregister_provider(const base::string_t& text) override {
    call<localization_m::unregister_provider>(text);
  }
};

class toast_service_proxy_t final : public quiver::proxy_of_t<i_toast_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  void add_toast(const std::uint64_t& number, const std::int32_t& value) override {
    call<localization_m::add_toast>(number, value);
  }
  void remove_toast(const std::uint64_t& number) override {
    call<localization_m::remove_toast>(number);
  }
};

using localization_provider_kit =
    quiver::interface_kit_t<localization_provider_proxy_t, localization_m::tq_loc>;
// The inherited tq_loc is registered with the provider only.
using localization_service_kit =
    quiver::interface_kit_t<localization_service_proxy_t, localization_m::register_provider,
                            localization_m::unregister_provider>;
using toast_service_kit = quiver::interface_kit_t<toast_service_proxy_t, localization_m::add_toast,
                                                  localization_m::remove_toast>;

}  // namespace spine
