#pragma once
// Strict conversions of setting texts to the value types of typed items.
// The throwing forms raise base::strconv_exception_t naming the type:
// String conversion error: "<text>" -> <type>.

#include <cstdint>

#include "base/string.h"

// "true" or "t", "false" or "f", else a number (decimal, or "#" and hex
// digits) that must be 0 or 1. False, `value` untouched, for other texts.
bool config_try_to_bool(const base::string_t& text, bool& value);
bool config_to_bool(const base::string_t& text);
// Decimal digits only, or "#" and hex digits.
uint32_t config_to_uint32(const base::string_t& text);
// At most 0xffff.
uint16_t config_to_uint16(const base::string_t& text);
// Zeros only give 0; otherwise the leading decimal digits ("12abc" is 12),
// and a result of 0 or of all ones is refused. Empty text is refused.
uint64_t config_to_uint64(const base::string_t& text);
