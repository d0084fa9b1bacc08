#pragma once
// The version service: a named component's current version, and the names
// of all components. Every method is two-way.

#include <vector>

#include "pluginhost/records.h"
#include "rpc/kit/kit.h"

namespace spine {

using component_names_t = std::vector<base::string_t>;

class i_version_service_t : public quiver::i_unknown_t {
 public:
  static constexpr quiver::guid_t interface_id{0xc193c1d2a3fb2dbeull, 0xd0836f9e2bf66bafull};
  static constexpr const char interface_name[] = "spine::i_version_service_t";
  virtual version_t version_get_current(const base::string_t& component) = 0;
  virtual void version_set_current(const base::string_t& component, const version_t& version) = 0;
  virtual component_names_t get_all_components() = 0;
};

namespace version_m {
using quiver::guid_t;
using quiver::kind_send;
using quiver::method_t;
using get_current =
    method_t<&i_version_service_t::version_get_current, kind_send,
             guid_t{0x8921e723cffce8f2ull, 0xbe05b2f3f5802c25ull}, "version_get_current">;
using set_current =
    method_t<&i_version_service_t::version_set_current, kind_send,
             guid_t{0x8535393878f3d955ull, 0xe48c70dd222b68f9ull}, "version_set_current">;
using all_components =
    method_t<&i_version_service_t::get_all_components, kind_send,
             guid_t{0x0055c99674e33565ull, 0xae4bd0a95e8b91a3ull}, "get_all_components">;
}  // namespace version_m

class version_service_proxy_t final : public quiver::proxy_of_t<i_version_service_t> {
 public:
  using proxy_of_t::proxy_of_t;
  version_t version_get_current(const base::string_t& component) override {
    return call<version_m::get_current>(component);
  }
  void version_set_current(const base::string_t& component, const version_t& version) override {
    call<version_m::set_current>(component, version);
  }
  component_names_t get_all_components() override { return call<version_m::all_components>(); }
};

using version_service_kit =
    quiver::interface_kit_t<version_service_proxy_t, version_m::get_current, version_m::set_current,
                            version_m::all_components>;

}  // namespace spine
