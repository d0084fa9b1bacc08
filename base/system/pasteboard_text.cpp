#include "base/system/pasteboard_text.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/pasteboard.h"

namespace {

// The bytes of the longest start of the UTF-8 `text` that takes at most
// `max_units` UTF-16 code units, never ending inside a character. A
// character beyond the basic plane takes two units.
std::size_t prefix_bytes(std::string_view text, uint32_t max_units) {
  std::size_t at = 0;
  uint64_t units = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A stray continuation byte or an invalid lead counts as one unit.
    const std::size_t length = lead >= 0xF8   ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 1;
    const uint32_t needed = length == 4 ? 2 : 1;
    if (units + needed > max_units) break;
    units += needed;
    at += std::min(length, text.size() - at);
  }
  return at;
}

}  // namespace

namespace base {

bool pasteboard_text(string_t* out, uint32_t max_length) {
  if (out == nullptr) return false;
  const platform::pasteboard_contents_t contents = platform::general_pasteboard();
  if (contents.file_urls_only || !contents.has_string_object || !contents.text) return false;
  const std::string& text = *contents.text;
  const std::size_t length = prefix_bytes(text, max_length);
  out->assign(string_t::utf8, text.data(), static_cast<int64_t>(length));
  return true;
}

}  // namespace base
