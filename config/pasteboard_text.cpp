#include "config/pasteboard_text.h"

#include <string>

#include "platform/pasteboard.h"

namespace {

bool is_high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A lone surrogate becomes U+FFFD, so the result is always valid UTF-8.
std::string to_utf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      append_utf8(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (is_high_surrogate(c) || is_low_surrogate(c)) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace

namespace base {

bool pasteboard_text(string_t* out, uint32_t max_length) {
  if (out == nullptr) return false;
  platform::pasteboard_contents_t contents = platform::general_pasteboard();
  if (contents.file_urls_only || !contents.has_string_object || !contents.text) return false;
  std::u16string& text = *contents.text;
  if (text.size() > max_length) {
    std::size_t cut = max_length;
    // Cutting between the halves of a pair would leave half a character.
    if (cut > 0 && is_high_surrogate(text[cut - 1]) && is_low_surrogate(text[cut])) --cut;
    text.resize(cut);
  }
  const std::string utf8 = to_utf8(text);
  out->assign(string_t::utf8, utf8.data(), static_cast<int64_t>(utf8.size()));
  return true;
}

}  // namespace base
