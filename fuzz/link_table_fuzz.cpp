// The link text of the user interface ("name=address" lines). Whatever the
// text, only links that pass the security rules enter the table.

#include "base/i18n/link_table.h"
#include "base/i18n/translation_lines.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  const base::string_t whole = fuzz::text_of(data, size);
  const base::string_t text(whole.c_str());
  base::link_table_t table(text, "de");

  uint32_t tried = 0;
  for (const base::string_t& line : base::text_lines(text)) {
    if (++tried > 64) break;
    base::string_t name;
    base::string_t address;
    if (!base::split_text_line(line, name, address)) continue;
    const base::url_t url = table.find(name);
    if (url.is_invalid()) continue;
    FUZZ_CHECK(base::is_acceptable_link(url));
    FUZZ_CHECK(url.component(base::url_scheme) == "https");
  }
  return 0;
}
