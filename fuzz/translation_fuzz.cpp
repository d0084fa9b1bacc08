// Translated texts: the table read from "key=value" lines, and translations
// used as printf formats. A translation from a file is used only when it
// takes exactly the arguments the code passes; formatting with whatever
// passed the check must be safe (the sanitizers watch every call).
//
// Input: the primary text, a NUL, the fallback text. Each line's value is
// also tried as a format against a few argument lists.

#include <cstring>

#include "base/i18n/translation_format.h"
#include "base/i18n/translation_lines.h"
#include "base/i18n/translation_table.h"
#include "fuzz/fuzz_check.h"

namespace {

// Every form the code passes: none, integers of both sizes, floating point,
// narrow and wide texts, pointers.
void format_with_each_list(const base::string_t& translated) {
  static const char text[] = "text";
  static const wchar_t wide[] = L"wide";
  int object = 0;
  base::format_translation(translated, "plain");
  base::format_translation(translated, "%d", 42);
  base::format_translation(translated, "%s", text);
  base::format_translation(translated, "%u of %s", 7u, text);
  base::format_translation(translated, "%f %lld", 2.5, 1234567890123ll);
  base::format_translation(translated, "%s %ls %p", text, wide, static_cast<void*>(&object));
  base::format_translation(translated, "%2$s %1$d", -1, text);
  base::format_translation(translated, "%Lf %zu", 1.5L, sizeof(int));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const auto* chars = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(data, 0, size);
  const size_t primary_size = nul ? static_cast<const uint8_t*>(nul) - data : size;
  const base::string_t primary(base::string_t::utf8, chars, static_cast<int64_t>(primary_size));
  const base::string_t fallback =
      nul ? base::string_t(base::string_t::utf8, chars + primary_size + 1,
                           static_cast<int64_t>(size - primary_size - 1))
          : base::string_t();

  base::translation_table_t table(primary, fallback);
  uint32_t tried = 0;
  for (const base::string_t& line : base::text_lines(primary)) {
    if (++tried > 64) break;
    base::string_t key;
    base::string_t rest;
    if (!base::split_text_line(line, key, rest)) continue;
    // The first line of a key wins, and the table answers with it.
    const base::string_t& value = table.lookup(key);
    format_with_each_list(value);
  }
  // A key nobody knows translates to itself ("=" ends every key read).
  FUZZ_CHECK(table.translate("no=such=key") == "no=such=key");
  format_with_each_list(primary);
  return 0;
}
