// Text handling of the core's string type: UTF-8 input (mark and NUL
// dropped), escaping and unescaping, wide conversions and the strict number
// conversions of setting texts.

#include <cstring>

#include "base/error/exception.h"
#include "base/strings/color.h"
#include "base/strings/string.h"
#include "base/strings/text_number.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Wide conversions follow the locale, as in the program.
  base::force_utf8_locale();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const base::string_t text = fuzz::text_of(data, size);

  // UTF-8 input drops a leading mark and one trailing NUL, nothing else.
  const base::string_t utf8(base::string_t::utf8, data, static_cast<int64_t>(size));
  const bool marked = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0;
  size_t expected = marked ? size - 3 : size;
  if (expected > 0 && data[size - 1] == '\0') --expected;
  FUZZ_CHECK(utf8.length() == expected);

  // Unescaping never grows a text; escaping is undone by unescaping.
  const base::string_t unescaped = text.unescaped();
  FUZZ_CHECK(unescaped.length() <= text.length());
  FUZZ_CHECK(text.escaped().unescaped() == text);

  // Through wide characters and back: the same text, or the empty text for
  // one the locale cannot convert. Conversions stop at a NUL.
  const bool has_nul = std::strlen(text.c_str()) != text.length();
  const base::auto_blob_t wide = text.to_wide_blob();
  const base::string_t narrow(wide, base::string_t::wide);
  const bool converted = text.empty() || wide.size() > sizeof(wchar_t);
  if (!has_nul) FUZZ_CHECK(converted ? narrow == text : narrow.empty());
  // Export into a destination that is too small keeps to its size.
  wchar_t small[4] = {};
  FUZZ_CHECK(text.export_to(base::string_t::wide, small, sizeof small) == 0);
  FUZZ_CHECK(small[3] == L'\0');
  base::string_t lower = text;
  lower.to_lower();
  base::string_t upper = text;
  upper.to_upper();

  // Number conversions: only what they accept, and nothing but
  // strconv_exception_t for the rest.
  uint32_t value = 0;
  if (base::try_string_to_uint32(text, value)) {
    FUZZ_CHECK(text.length() > 0);
    FUZZ_CHECK(base::string_to_uint32(text) == value);
  }
  bool flag = false;
  base::try_string_to_bool(text, flag);
  try {
    base::string_to_uint16(text);
  } catch (const base::strconv_exception_t&) {
  }
  try {
    base::string_to_uint64(text);
  } catch (const base::strconv_exception_t&) {
  }
  base::color_t color;
  if (base::color_t::try_parse(text, color)) {
    // The printed form reads back to the same colour.
    FUZZ_CHECK(base::color_t::parse(color.to_string()) == color);
  }
  try {
    bool mark = false;
    tqnet::parse_port_with_mark(text, mark);
  } catch (const base::strconv_exception_t&) {
  }
  return 0;
}
