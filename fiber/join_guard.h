#pragma once
// Ends and joins a child fiber when the scope is left. The reference lives
// elsewhere (usually a member of the actor); the guard empties it.

#include "fiber/fiber.h"

namespace fiber {

class join_guard_t {
 public:
  explicit join_guard_t(fiber_ref_t* fiber) : fiber_(fiber) {}
  ~join_guard_t() {
    if (!*fiber_) return;
    (*fiber_)->join();
    fiber_ref_t taken(std::move(*fiber_));
  }
  join_guard_t(const join_guard_t&) = delete;
  join_guard_t& operator=(const join_guard_t&) = delete;

 private:
  fiber_ref_t* fiber_;
};

}  // namespace fiber
