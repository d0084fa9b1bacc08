#pragma once
// The bandwidth-limit setting text of a session: "enable_bandwidth_limit="
// with a number and "limit_after=" with a number, separated by a comma;
// both parts are required. Packet 0x5a carries the two numbers.

#include <cstdint>

#include "base/strings/string.h"

namespace app {

// False (and both numbers untouched) when either part is missing or is not
// a number.
bool parse_bandwidth_limit(const base::string_t& text, std::uint32_t& enable_bandwidth_limit,
                           std::uint32_t& limit_after);

}  // namespace app
