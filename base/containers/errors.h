#pragma once
// The exceptions of the container templates, thrown out of line so that the
// templates stay small and need not see the exception family.

#include <cstdint>

namespace base::data {

// invalid_argument_exception_t for the parameter "index" and the value.
[[noreturn]] void throw_bad_index(uint32_t index);
// invalid_argument_exception_t for the parameter "other" (self-append).
[[noreturn]] void throw_self_append();
// invalid_state_exception_t "Get first on empty container."
[[noreturn]] void throw_empty_first();
// invalid_state_exception_t "Get last on empty container."
[[noreturn]] void throw_empty_last();
// invalid_state_exception_t "The iterator doesn't point to a valid element."
[[noreturn]] void throw_bad_iterator();
// out_of_memory_exception_t: element storage could not be obtained.
[[noreturn]] void throw_out_of_memory();

}  // namespace base::data
