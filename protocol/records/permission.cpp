#include "protocol/records/permission.h"

#include "base/error/exception.h"

namespace app {
namespace {

constexpr std::uint32_t wire_codes[permission_count] = {4,  2,  3,  7,  1, 9,  10, 11, 12,
                                                        13, 15, 14, 16, 8, 17, 18, 19};

}  // namespace

std::uint32_t permission_wire_code(std::uint32_t permission) {
  return permission < permission_count ? wire_codes[permission] : 0;
}

base::string_t permission_state_t::to_string() const {
  base::string_t text = "(";
  if (is_enabled()) text += "enabled ";
  if (is_disabled()) text += "disabled ";
  text += is_allowed() ? "allowed " : "forbidden ";
  text += is_supported() ? "supported" : "unsupported";
  text += ")";
  return text;
}

permission_state_t& permission_states_t::at(std::uint32_t index) {
  if (index >= permission_count) throw base::invalid_argument_exception_t("perm", index);
  return states_[index];
}

permission_state_t permission_states_t::get(std::uint32_t index) const {
  if (index >= permission_count) throw base::invalid_argument_exception_t("perm", index);
  return states_[index];
}

std::uint32_t permission_from_wire_code(std::uint32_t code) {
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    if (wire_codes[i] == code) return i;
  }
  return permission_count;
}

}  // namespace app
