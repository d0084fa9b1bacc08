#pragma once
// Processor counts as the system reports them; empty when it does not.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Distinct physical cores (package and core id pairs of the topology).
std::optional<std::uint32_t> physical_core_count();
// Logical processors of the fastest kind: on a hybrid processor its
// performance cores, otherwise empty (all processors are of one kind).
std::optional<std::uint32_t> performance_logical_count();
// Logical processors online.
std::optional<std::uint32_t> logical_processor_count();
// Logical processors this process may run on (its affinity mask), which a
// pinned or confined process has fewer of than are online.
std::optional<std::uint32_t> allowed_processor_count();

// The number of processors in a kernel CPU list such as "0-3,8,10-11";
// empty when the text is not such a list.
std::optional<std::uint32_t> count_cpu_list(const std::string& list);

}  // namespace platform
