#pragma once
// The processor's brand text ("model name" of /proc/cpuinfo).

#include <string>
#include <string_view>

namespace platform {

// Empty when the system does not tell.
std::string cpu_brand();

// The first "model name" value of a cpuinfo text; empty when there is none.
std::string cpu_brand_from_cpuinfo(std::string_view text);

}  // namespace platform
