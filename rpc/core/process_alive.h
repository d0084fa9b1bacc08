#pragma once

#include <cstdint>

namespace quiver {

// Whether a process of this machine still runs (a zombie does not).
bool is_process_alive(std::uint32_t pid);

}  // namespace quiver
