/*
 * Keeps one fiber id per thread, 0 until that thread sets one.
 */
#include "base/threading/fiber_id.h"

namespace fiber {

namespace {
thread_local std::uint32_t current = 0;
}  // namespace

void set_current_id(std::uint32_t id) { current = id; }

std::uint32_t current_id() { return current; }

}  // namespace fiber
