#pragma once
// Percent-encoding of URL query values. Existing escapes of characters that
// need one are kept, so encoding an encoded value changes nothing.

#include "base/strings/string.h"

namespace base {

// True when `text` holds a character that must be escaped, or a '%' that
// does not start an escape of such a character.
bool needs_percent_encoding(const string_t& text);

// Every character of the encodable set becomes "%XX" (upper-case hex);
// everything else, bytes of multi-byte UTF-8 text included, is copied.
string_t percent_encode(const string_t& text);

}  // namespace base
