#pragma once
// Allocation wrappers over the system allocator, and a wipe for secrets.

#include <cstddef>
#include <cstdint>

namespace base {

// `size` bytes aligned for any fundamental type; `alignment` is accepted for
// the callers' record and not otherwise used. Null when the allocator fails;
// never throws. A request for 0 bytes still gives a distinct pointer.
void* mem_alloc(std::size_t size, std::size_t alignment) noexcept;

// Returns memory from mem_alloc; null is allowed.
void mem_free(void* ptr) noexcept;

// Sets `count` bytes to 0 one store at a time, in a way the compiler may not
// drop even when the memory is never read again.
void secure_zero(void* bytes, std::uint32_t count) noexcept;

}  // namespace base
