#pragma once
// The bandwidth-limit text of a session: "enable_bandwidth_limit=<n>" and
// "limit_after=<n>", separated by "," in either order. Each name must begin
// its piece; numbers are decimal or hexadecimal after "#".

#include <cstdint>

#include "base/strings/string.h"

namespace app {

// True when both numbers were read. The outputs are touched only once both
// names appear and the text has exactly two non-empty pieces; 0xFFFFFFFF is
// the unset marker, so a value of 0xFFFFFFFF reads as false.
bool parse_bandwidth_limit(const base::string_t& text, std::uint32_t& enable,
                           std::uint32_t& limit_after);

}  // namespace app
