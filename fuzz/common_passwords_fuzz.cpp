// The common-password list as the program reads it beside itself: any
// text gives at most one word per byte and never the empty word.

#include <string>

#include "fuzz/fuzz_check.h"
#include "service/security/common_passwords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::common_passwords_t list(text);
  FUZZ_CHECK(list.size() <= size);
  FUZZ_CHECK(!list.contains(""));
  return 0;
}
