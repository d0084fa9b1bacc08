// The privileged helper's request of protected settings: any text parses
// or is refused without a crash; what parses names only protected settings
// of the two system-wide files and reads back the same once written again.
//
// Input: a request file's content.

#include <string>

#include "app/platform/protected_settings.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  app::protected_changes_t changes;
  std::string error;
  if (!app::parse_protected_request(text, changes, error)) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const app::protected_change_t& change : changes) {
    FUZZ_CHECK(app::protected_setting_may_be_written(change.key));
    FUZZ_CHECK(change.location == 6 || change.location == 8);
    FUZZ_CHECK(!change.removed || change.value.empty());
  }
  app::protected_changes_t again;
  FUZZ_CHECK(app::parse_protected_request(app::format_protected_request(changes), again, error));
  FUZZ_CHECK(again == changes);
  return 0;
}
