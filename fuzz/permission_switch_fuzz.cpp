// Permission switches among the backend's chat input lines. A line is a
// switch exactly when it carries the prefix; a parsed switch names a
// permission there is, and a refused one says why.

#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "protocol/records/permission.h"
#include "session/incoming/backend/permission_switch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<app::permission_switch_t> change = app::parse_permission_switch(line, error);
  FUZZ_CHECK(change.has_value() == error.empty());
  if (change) {
    FUZZ_CHECK(app::is_permission_switch(line));
    FUZZ_CHECK(change->permission < app::permission_count);
  }
  return 0;
}
