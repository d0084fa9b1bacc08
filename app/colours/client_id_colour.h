#pragma once
// The colours a peer's tiles and rows are drawn with follow from its client
// id, so one machine looks the same everywhere. The user interface asks for
// two ends of a gradient: once bright, once not.

#include <cstdint>

#include "base/strings/color.h"

namespace app {

// Ids up to 99998 (no real machine) are grey. The arithmetic is single
// precision on purpose: peers and stored screenshots agree on the exact bytes.
base::color_t client_id_colour(uint32_t client_id, bool bright, bool dimmed);

}  // namespace app
