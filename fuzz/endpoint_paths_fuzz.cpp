// The folder paths and new names a peer gives the file-transfer endpoint
// that serves it. A single name holds no "/" or NUL and is no "." or "..";
// a "\" is a character of a Linux name. A change of folder keeps a path
// given as "//..." verbatim; otherwise it ends in no "/" unless it is the
// root, begins with no blank, quote or line break, and "~" is left only
// before another character than "/".

#include <cstring>

#include "filetransfer/endpoint_paths.h"
#include "fuzz/fuzz_check.h"

namespace {

bool starts_with(const base::string_t& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.length() >= n && std::memcmp(text.c_str(), prefix, n) == 0;
}

bool holds(const base::string_t& text, char c) {
  return std::memchr(text.c_str(), c, text.length()) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const base::string_t path = fuzz::text_of(data, size);

  if (app::is_single_name(path)) {
    FUZZ_CHECK(!path.empty() && !holds(path, '/') && !holds(path, '\0'));
    FUZZ_CHECK(path != "." && path != "..");
  }

  const base::string_t home("/home/peer user");
  const base::string_t result = app::change_dir_text(path, home);
  if (starts_with(path, "//")) {
    FUZZ_CHECK(result == path);
    return 0;
  }
  FUZZ_CHECK(result != "~" && !starts_with(result, "~/"));
  if (result.empty()) return 0;
  const char first = result.c_str()[0];
  FUZZ_CHECK(first != ' ' && first != '"' && first != '\r' && first != '\n');
  FUZZ_CHECK(result == "/" || result.c_str()[result.length() - 1] != '/');
  return 0;
}
