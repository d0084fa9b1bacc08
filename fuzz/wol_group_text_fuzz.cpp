// The Wake-on-LAN group list as the settings file holds it. What reads
// whole writes back to a text that reads to the same ids; a failed read
// keeps the ids before the bad piece.
//
// Input: the setting's text.

#include <vector>

#include "app/client/wol_group_text.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const base::string_t text = fuzz::text_of(data, size);
  std::vector<std::uint32_t> ids;
  app::read_wol_group_text(text, ids);
  // Every id takes one character at least.
  FUZZ_CHECK(ids.size() <= text.length());
  std::vector<std::uint32_t> again;
  FUZZ_CHECK(app::read_wol_group_text(app::wol_group_text(ids), again));
  FUZZ_CHECK(again == ids);
  return 0;
}
