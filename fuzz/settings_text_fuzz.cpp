// The text form of settings ("key=value" lines, values escaped). Any text
// reads without a crash; the text written for a table reads back to the
// same table, except for what the form cannot carry: a NUL, white space at
// either end of a key or value (lines are trimmed; a key can end in white
// space when a NUL after it was dropped), and a byte-order mark at the start
// of the first key.

#include <cstring>

#include "base/logging/logger.h"
#include "base/strings/string_ref.h"
#include "config/store/settings_file.h"
#include "fuzz/fuzz_check.h"

namespace {

bool survives(const base::string_t& text) {
  if (std::strlen(text.c_str()) != text.length()) return false;
  base::string_ref_t view(text);
  view.trim();
  return view.length() == text.length();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  base::logger_t logger("settings_fuzz");
  logger.set_enabled(false);

  config::config_table_t table;
  config::parse_settings_text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size),
                              table, logger);

  // What the form carries, written and read again.
  config::config_table_t kept;
  for (const config::config_table_t::entry_t& entry : table) {
    const bool marked =
        entry.key.length() >= 3 && std::memcmp(entry.key.c_str(), "\xEF\xBB\xBF", 3) == 0;
    if (!marked && survives(entry.key) && survives(entry.value)) {
      kept.set(entry.key, entry.value);
    }
  }
  const base::string_t text = config::format_settings_text(kept);
  config::config_table_t again;
  config::parse_settings_text(text.c_str(), text.length(), again, logger);
  FUZZ_CHECK(again.count() == kept.count());
  for (const config::config_table_t::entry_t& entry : kept) {
    base::string_t value;
    FUZZ_CHECK(again.get(entry.key, value));
    FUZZ_CHECK(value == entry.value);
  }
  // Written once more, the text is the same.
  FUZZ_CHECK(config::format_settings_text(again) == text);
  return 0;
}
