#include "protocol/records/permission.h"

namespace app {
namespace {

constexpr std::uint32_t wire_codes[permission_count] = {4,  2,  3,  7,  1, 9,  10, 11, 12,
                                                        13, 15, 14, 16, 8, 17, 18, 19};

}  // namespace

std::uint32_t permission_wire_code(std::uint32_t permission) {
  return permission < permission_count ? wire_codes[permission] : 0;
}

std::uint32_t permission_from_wire_code(std::uint32_t code) {
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    if (wire_codes[i] == code) return i;
  }
  return permission_count;
}

}  // namespace app
