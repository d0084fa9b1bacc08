#pragma once
// The small pieces every text reader needs: hex digits and UTF-8 sequences.

#include <cstdint>
#include <string>

namespace platform {

// 0-15 for a hex digit, -1 for anything else.
int hex_digit_value(char c);

// The UTF-8 bytes of a code point (at most 0x10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace platform
