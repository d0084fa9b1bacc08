#pragma once
// The thread and fiber that own a runtime or an apartment, and the check
// that every owner-bound operation begins with.

#include <cstdint>

#include "base/strings/string.h"

namespace quiver {

struct thread_owner_t {
  base::string_t name;
  std::uint32_t thread_id = 0;
  std::uint32_t fiber_id = 0;

  // The current thread and fiber.
  explicit thread_owner_t(const base::string_t& object_name);
  bool is_current() const;
  // thread_assertion_failure off the owner, after an error line naming the method.
  void check(const char* method) const;
};

}  // namespace quiver
