#pragma once
// Strict conversion of setting texts to booleans and numbers. The throwing
// forms raise strconv_exception_t naming the type:
// String conversion error: "<text>" -> <type>.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

// Decimal digits only, or "#" followed by hexadecimal digits only; no sign,
// no white space. The value is truncated to 32 bits. False for any other
// text, `value` then untouched.
bool try_string_to_uint32(const string_t& text, uint32_t& value);

// As above; throws strconv_exception_t ("uint32_t") for any other text.
uint32_t string_to_uint32(const string_t& text);

// As above, and at most 65535; otherwise throws strconv_exception_t.
uint16_t string_to_uint16(const string_t& text);

// Zeros only give 0; otherwise the leading decimal digits ("12abc" is 12),
// and a result of 0 or of all ones is refused, as is the empty text
// (strconv_exception_t, "uint64_t").
uint64_t string_to_uint64(const string_t& text);

// "true" or "t", "false" or "f", else a number as try_string_to_uint32
// reads it that must be 0 or 1. False for other texts, `value` then
// untouched.
bool try_string_to_bool(const string_t& text, bool& value);
// As above; throws strconv_exception_t ("bool") for any other text.
bool string_to_bool(const string_t& text);

}  // namespace base

namespace tqnet {

// The port of a connection-method address: a trailing "!" sets `mark` and
// is dropped; the rest must be a port number (strconv_exception_t if not).
uint16_t parse_port_with_mark(const base::string_t& text, bool& mark);

}  // namespace tqnet
