#include "base/system/cpu_count.h"

#include "platform/cpu_topology.h"

namespace base {

std::uint32_t choose_logical_cpu_count(std::optional<std::uint32_t> performance,
                                       std::optional<std::uint32_t> logical) {
  std::uint32_t count = 4;
  if (performance && *performance > 0) {
    count = *performance;
  } else if (logical && *logical > 0) {
    count = *logical;
  }
  return count > 16 ? 16 : count;
}

std::uint32_t logical_cpu_count() {
  return choose_logical_cpu_count(platform::performance_logical_count(),
                                  platform::logical_processor_count());
}

std::uint32_t physical_cpu_count() {
  auto cores = platform::physical_core_count();
  if (cores && *cores > 0) return *cores;
  auto logical = platform::logical_processor_count();
  return logical && *logical > 0 ? *logical : 1;
}

}  // namespace base
