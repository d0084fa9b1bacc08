#pragma once
// Strict conversion of setting texts to numbers.

#include <cstdint>

#include "base/string.h"

namespace base {

// Decimal digits only, or "#" followed by hexadecimal digits only; no sign,
// no white space. The value is truncated to 32 bits. False for any other
// text, `value` then untouched.
bool try_string_to_uint32(const string_t& text, uint32_t& value);

// As above, and at most 65535; otherwise throws strconv_exception_t.
uint16_t string_to_uint16(const string_t& text);

}  // namespace base

namespace tqnet {

// The port of a connection-method address: a trailing "!" sets `mark` and
// is dropped; the rest must be a port number (strconv_exception_t if not).
uint16_t parse_port_with_mark(const base::string_t& text, bool& mark);

}  // namespace tqnet
