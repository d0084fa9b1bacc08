#pragma once
// A test's custom-build block: the file KORVANE_CUSTOM_BUILD names, taken
// only where the test root (KORVANE_ROOT) is honoured and only from below
// it, so a real installation never reads one.

#include "config/builtin/custom_build.h"

namespace app {

// Empty without one; the bytes stay in memory for the life of the process.
custom_block_view_t test_custom_block();

}  // namespace app
