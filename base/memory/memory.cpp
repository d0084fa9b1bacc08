#include "base/memory/memory.h"

#include <cstdlib>

namespace base {

void* mem_alloc(std::size_t size, std::size_t /*alignment*/) noexcept {
  // malloc(0) may answer null, which callers would take for exhaustion.
  return std::malloc(size == 0 ? 1 : size);
}

void mem_free(void* ptr) noexcept { std::free(ptr); }

void secure_zero(void* bytes, std::uint32_t count) noexcept {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(bytes);
  for (std::uint32_t i = 0; i < count; ++i) p[i] = 0;
  // The wiped memory counts as used, so the stores stay even before a free.
  asm volatile("" : : "r"(bytes) : "memory");
}

}  // namespace base
