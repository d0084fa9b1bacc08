#include "base/strings/color.h"

#include "base/error/exception.h"
#include "platform/text/text_codes.h"

namespace base {

string_t color_t::to_string() const { return string_t::format("#%02X%02X%02X%02X", r, g, b, a); }

bool color_t::try_parse(const string_t& text, color_t& out) {
  const uint32_t length = text.length();
  const char* s = text.c_str();
  if (length == 0 || s[0] != '#') return false;
  // Only the eight characters after the hash sign count; what follows them
  // is not looked at.
  const uint32_t digits = length - 1 < 8 ? length - 1 : 8;
  if (digits != 6 && digits != 8) return false;
  uint8_t bytes[4] = {0, 0, 0, 255};
  for (uint32_t i = 0; i < digits / 2; ++i) {
    int high = platform::hex_digit_value(s[1 + 2 * i]);
    int low = platform::hex_digit_value(s[2 + 2 * i]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  out = color_t(bytes[0], bytes[1], bytes[2], bytes[3]);
  return true;
}

color_t color_t::parse(const string_t& text) {
  color_t result;
  if (!try_parse(text, result)) throw strconv_exception_t(text, "color_t");
  return result;
}

}  // namespace base
