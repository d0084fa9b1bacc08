#include "fiber/stack.h"

#include <sys/mman.h>

#include <boost/context/stack_traits.hpp>
#include <new>

// GCC says __SANITIZE_ADDRESS__; clang only answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_FIBER_ASAN 1
#endif
#endif

#if defined(KORVANE_FIBER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KORVANE_FIBER_VALGRIND 1
#endif

namespace fiber {

std::size_t fiber_stack_t::page_size() { return boost::context::stack_traits::page_size(); }

fiber_stack_t::fiber_stack_t(std::size_t requested) {
  const std::size_t page = page_size();
  std::size_t size = requested / page * page;
  if (size < 2 * page) size = 2 * page;

  void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  // Without the guard the stack still works; an overflow is then just not caught.
  (void)::mprotect(base, page, PROT_NONE);

  base_ = base;
  size_ = size;
  guard_size_ = page;
#if defined(KORVANE_FIBER_VALGRIND)
  valgrind_id_ = VALGRIND_STACK_REGISTER(usable_bottom(), top());
#endif
}

fiber_stack_t::~fiber_stack_t() {
#if defined(KORVANE_FIBER_VALGRIND)
  VALGRIND_STACK_DEREGISTER(valgrind_id_);
#endif
#if defined(KORVANE_FIBER_ASAN)
  // Frames that never returned leave poisoned shadow behind; a later mapping
  // at the same address must not inherit it.
  __asan_unpoison_memory_region(usable_bottom(), usable_size());
#endif
  ::munmap(base_, size_);
}

}  // namespace fiber
