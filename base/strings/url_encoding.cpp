#include "base/strings/url_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace base {

namespace {

constexpr char trigger_set[] = " `<>#+{}|\\^~[];/?:@=&$";

bool is_trigger(int c) { return c != 0 && std::strchr(trigger_set, c) != nullptr; }
bool is_encodable(int c) { return c == '%' || is_trigger(c); }

// The two characters after a '%' read as strtol reads base 16: a character
// that is not a digit ends the number, none gives 0.
int escape_value(const char* two) {
  char digits[3] = {two[0], two[1], 0};
  return static_cast<int>(std::strtol(digits, nullptr, 16));
}

}  // namespace

bool needs_percent_encoding(const string_t& text) {
  const char* s = text.c_str();
  uint32_t n = text.length();
  if (n == 0) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (is_trigger(static_cast<unsigned char>(s[i]))) return true;
  }
  const char* percent = static_cast<const char*>(std::memchr(s, '%', n));
  if (!percent) return false;
  if (!text.matches("*%??")) return true;
  for (uint32_t i = static_cast<uint32_t>(percent - s); i < n;) {
    // The text ends with "%??", so two characters follow every '%' found
    // before the last three.
    if (i + 2 >= n) return true;
    int value = escape_value(s + i + 1);
    if (!is_encodable(value)) return true;
    const char* following = static_cast<const char*>(std::memchr(s + i + 3, '%', n - (i + 3)));
    if (!following) return false;
    i = static_cast<uint32_t>(following - s);
  }
  return false;
}

string_t percent_encode(const string_t& text) {
  if (!needs_percent_encoding(text)) return text;
  const char* s = text.c_str();
  uint32_t n = text.length();
  std::string out;
  out.reserve(n + n / 2);
  for (uint32_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%' && i + 2 < n && s[i + 1] != '%' && s[i + 2] != '%' &&
        is_encodable(escape_value(s + i + 1))) {
      out.append(s + i, 3);  // an existing escape stays as it is
      i += 2;
    } else if (is_encodable(c)) {
      char piece[4];
      std::snprintf(piece, sizeof(piece), "%%%02X", c);
      out.append(piece, 3);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return string_t(string_t::native, out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace base
