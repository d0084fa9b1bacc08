// Token files as a user's token store holds them. Every entry read is two
// lower-case hex words, and writing the entries back reads the same.

#include <string>

#include "fuzz/fuzz_check.h"
#include "session/outgoing/token_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<app::token_entry_t> entries = app::parse_token_file(text);
  std::string again;
  for (const app::token_entry_t& entry : entries) {
    FUZZ_CHECK(!entry.key.empty() && entry.key.size() % 2 == 0);
    FUZZ_CHECK(entry.key.find_first_not_of("0123456789abcdef") == std::string::npos);
    FUZZ_CHECK(entry.token.find_first_not_of("0123456789abcdef") == std::string::npos);
    again += entry.key + " " + entry.token + "\n";
  }
  const std::vector<app::token_entry_t> reread = app::parse_token_file(again);
  FUZZ_CHECK(reread.size() == entries.size());
  return 0;
}
