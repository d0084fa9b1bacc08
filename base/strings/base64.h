#pragma once
// Base64 text through the TLS library's Base64 filter. Invalid input gives a
// shorter or empty result; nothing is thrown.

#include <cstdint>

#include "base/memory/blob.h"
#include "base/strings/string.h"

namespace base {

// Without line breaks the text is one line; with them it follows the
// library's layout: a newline after every 64 characters and at the end.
string_t base64_encode(const void* data, uint32_t size, bool line_breaks);
// The text's bytes in the given encoding, without the terminator.
string_t base64_encode(const string_t& text, string_t::encoding_t encoding, bool line_breaks);

// Decodes exactly the text's bytes (one line, no line breaks expected).
auto_blob_t base64_decode(const string_t& text);
// Decodes, then reads the bytes as text in the given encoding.
string_t base64_decode_to_string(const string_t& text, string_t::encoding_t encoding);

}  // namespace base
