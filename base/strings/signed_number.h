#pragma once
// Strict conversion of a text to a signed 32-bit number.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// Decimal digits, or a "+" or "-" followed by decimal digits only (none
// give 0); the value is truncated to 32 bits. False for any other text,
// `value` then untouched.
bool try_string_to_int32(const string_t& text, int32_t& value);

}  // namespace base
