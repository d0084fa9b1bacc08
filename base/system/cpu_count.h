#pragma once
// Processor counts the thread pools are sized by.

#include <cstdint>
#include <optional>

namespace base {

// Physical cores; the logical count when the system does not tell.
std::uint32_t physical_cpu_count();
// Logical processors of the performance cores, else all logical
// processors, else 4; never more than 16.
std::uint32_t logical_cpu_count();

// The rule of logical_cpu_count over the system's two answers.
std::uint32_t choose_logical_cpu_count(std::optional<std::uint32_t> performance,
                                       std::optional<std::uint32_t> logical);

}  // namespace base
