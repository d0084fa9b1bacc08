#pragma once
// Clipboard texts as they travel between the monitor, the channel and the
// peer: UTF-16 or 8-bit text with its terminator, deflated without an end
// marker.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory/byte_buffer.h"

namespace app {

// Bit 0: texts may cross; bit 1: files may.
using clipboard_sync_mode_t = std::uint32_t;
inline constexpr clipboard_sync_mode_t clipboard_sync_text = 1;
inline constexpr clipboard_sync_mode_t clipboard_sync_files = 2;

struct clipboard_text_t {
  enum format_t : std::uint32_t { format_8bit = 2, format_utf16 = 4 };
  std::uint32_t format = 0;
  // Uncompressed size in bytes, terminator included.
  std::uint32_t size = 0;
  base::byte_buffer_t data;
  bool compressed = false;
};

// What a received text may claim: 16 MiB, and no more than deflate can
// expand the bytes that came.
inline constexpr std::uint32_t clipboard_max_text_size = 16u << 20;
inline constexpr std::uint32_t deflate_max_ratio = 1032;

// A UTF-8 text as format 4, compressed (invalid UTF-8 becomes U+FFFD).
clipboard_text_t encode_clipboard_text(std::string_view utf8);

// The text of a record as UTF-8; none for an unknown format, a size without
// text, a size beyond the limits, or data that does not inflate to exactly
// `size` bytes. The scratch copy is wiped.
std::optional<std::string> decode_clipboard_text(const clipboard_text_t& text);

std::string utf8_to_utf16le(std::string_view utf8);
// Unpaired surrogates become U+FFFD; an odd last byte is dropped.
std::string utf16le_to_utf8(std::string_view utf16);
// 7-bit text with \uXXXX (UTF-16 units), \ooo (octal) and \\ escapes; none
// when a byte has the top bit set.
std::optional<std::string> nonlossy_ascii_to_utf8(std::string_view text);

}  // namespace app
