#pragma once
// The options that choose a program mode by themselves, matched as whole
// arguments in a fixed order.

#include <cstdint>

namespace app {

// The mode of `argument`, or 0 when it is not such an option.
int32_t mode_of_option(const char* argument);

}  // namespace app
