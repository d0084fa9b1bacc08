#pragma once
// The small pieces every text reader needs: hex digits and UTF-8 sequences.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// 0-15 for a hex digit, -1 for anything else.
int hex_digit_value(char c);

// The UTF-8 bytes of a code point (at most 0x10FFFF).
void append_utf8(std::string& out, std::uint32_t code_point);

// `text` with its %XX escapes decoded; nothing for a bad escape, and with
// `whole_names` for an escaped "/" or NUL too (a path's parts stay its own).
std::optional<std::string> percent_decoded(std::string_view text, bool whole_names = false);

}  // namespace platform
