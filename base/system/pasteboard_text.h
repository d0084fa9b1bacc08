#pragma once
// The plain text of the general pasteboard.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// False when `out` is null, when the pasteboard holds file URLs only, or
// when it holds no string. Otherwise the string, cut to `max_length` UTF-16
// units (never inside a character), in `out`.
bool pasteboard_text(string_t* out, uint32_t max_length);

}  // namespace base
