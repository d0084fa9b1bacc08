#pragma once
// The digest of a MAC registration: it changes with the interfaces and once
// a week, at a moment that differs from machine to machine.

#include <cstdint>
#include <vector>

#include "base/net/mac_address.h"
#include "base/strings/string.h"

namespace app {

// 40 lower-case hex digits of SHA-1 over the MACs and the week number.
base::string_t wol_mac_digest(const std::vector<base::mac_address_t>& macs,
                              std::uint64_t wall_clock_us);
std::uint64_t wol_week_number(const std::vector<base::mac_address_t>& macs,
                              std::uint64_t wall_clock_us);

}  // namespace app
