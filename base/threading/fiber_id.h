#pragma once
// The id of the fiber running on this thread, 0 when none. The fiber
// scheduler sets it around each resume; the log writer prints it. Inline:
// the scheduler sets it twice on every switch.

#include <cstdint>

namespace fiber {

namespace detail {
inline thread_local std::uint32_t current_fiber_id = 0;
}  // namespace detail

inline void set_current_id(std::uint32_t id) { detail::current_fiber_id = id; }
inline std::uint32_t current_id() { return detail::current_fiber_id; }

}  // namespace fiber
