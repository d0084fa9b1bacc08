// The locale-dependent parts of string_t: wide-character conversions, case
// mapping and the start-up switch to a UTF-8 locale.

#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

#include "base/strings/string.h"

namespace base {
namespace {

constexpr size_t conversion_error = static_cast<size_t>(-1);

// Narrow text of the current locale to wide characters; false when the text
// does not convert.
bool to_wide_text(const char* text, std::wstring& out) {
  std::mbstate_t state{};
  const char* src = text;
  size_t n = std::mbsrtowcs(nullptr, &src, 0, &state);
  if (n == conversion_error) return false;
  out.assign(n, L'\0');
  state = std::mbstate_t{};
  src = text;
  std::mbsrtowcs(out.data(), &src, n + 1, &state);
  return true;
}

// Wide text to a new narrow heap text of the current locale; null when the
// text does not convert.
char* to_narrow_text(const wchar_t* text, uint32_t& length) {
  std::mbstate_t state{};
  const wchar_t* src = text;
  size_t n = std::wcsrtombs(nullptr, &src, 0, &state);
  if (n == conversion_error || n >= 0xFFFFFFFFu) return nullptr;
  auto* buffer = new char[n + 1];
  state = std::mbstate_t{};
  src = text;
  std::wcsrtombs(buffer, &src, n + 1, &state);
  buffer[n] = '\0';
  length = static_cast<uint32_t>(n);
  return buffer;
}

bool codeset_is_utf8() { return strcasecmp(nl_langinfo(CODESET), "utf-8") == 0; }

}  // namespace

void string_t::assign_wide(const wchar_t* data, int64_t length) {
  // An explicit length counts bytes; the characters are copied so that the
  // conversion never reads past them.
  std::wstring bounded;
  if (length >= 0) {
    size_t count = static_cast<size_t>(length) / sizeof(wchar_t);
    bounded.assign(data, count);
    data = bounded.c_str();
  }
  uint32_t n = 0;
  char* buffer = to_narrow_text(data, n);
  // Text that the locale cannot convert gives the empty string.
  if (!buffer) buffer = new char[1]{'\0'};
  adopt(buffer, n);
}

uint32_t string_t::export_wide(void* destination, uint32_t size) const {
  std::wstring text;
  // Text that the locale cannot convert exports as the empty text.
  if (!to_wide_text(c_str(), text)) text.clear();
  if (!destination || size < sizeof(wchar_t)) {
    uint64_t bytes = (uint64_t{text.size()} + 1) * sizeof(wchar_t);
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
  }
  size_t count = size / sizeof(wchar_t) - 1;
  if (count > text.size()) count = text.size();
  text.resize(count);
  // The destination need not be aligned for wchar_t.
  std::memcpy(destination, text.c_str(), (count + 1) * sizeof(wchar_t));
  return 0;
}

namespace {

template <typename F>
void map_case(string_t& str, F map) {
  std::wstring text;
  // Text that the locale cannot convert is left as it is.
  if (!to_wide_text(str.c_str(), text)) return;
  for (auto& c : text) c = static_cast<wchar_t>(map(static_cast<wint_t>(c)));
  str.assign(string_t::wide, text.c_str(), -1);
}

}  // namespace

void string_t::to_lower() {
  map_case(*this, [](wint_t c) { return std::towlower(c); });
}

void string_t::to_upper() {
  map_case(*this, [](wint_t c) { return std::towupper(c); });
}

void force_utf8_locale() {
  std::setlocale(LC_ALL, "");
  if (codeset_is_utf8()) return;
  std::fputs("No UTF-8. Trying to change locale.\n", stderr);
  if (!std::setlocale(LC_ALL, "C.UTF-8")) {
    std::fputs("C.UTF-8: not available.\n", stderr);
    if (!std::setlocale(LC_ALL, "en_US.UTF-8")) std::fputs("en_US.UTF-8: not available.\n", stderr);
  }
  std::fputs(
      codeset_is_utf8() ? "Locale sucessfully changed.\n" : "Couldn't set the locale to UTF-8.\n",
      stderr);
}

}  // namespace base
