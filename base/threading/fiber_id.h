#pragma once
// The id of the fiber running on this thread, 0 when none. The fiber
// scheduler sets it around each resume; the log writer prints it.

#include <cstdint>

namespace fiber {

void set_current_id(std::uint32_t id);
std::uint32_t current_id();

}  // namespace fiber
