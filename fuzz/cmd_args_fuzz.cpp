// Command lines as another process or a desktop launcher may hand them
// over: the input is split at NUL bytes into arguments. Parsing either
// succeeds with a mode the short-name table covers or throws
// parse_exception_t with one of its fixed texts.

#include <cstring>
#include <string>
#include <vector>

#include "app/cmdline/cmd_args.h"
#include "fuzz/fuzz_check.h"

namespace {

bool is_parse_error_text(const char* text) {
  static const char* const texts[] = {
      "Conflicting program modes specified.",
      "Invalid SHM ID.",
      "Invalid welcome session.",
      "Invalid view mode specified.",
      "Invalid global path override specified.",
      "Invalid user path override specified.",
      "Missing parameter: Session recording file.",
      "Missing parameter: address to connect to.",
      "Wrong number of arguments",
      "Missing request ID argument",
      "Unknown argument",
  };
  for (const char* known : texts) {
    if (std::strcmp(known, text) == 0) return true;
  }
  // Names the argument after the fixed text.
  return std::strncmp(text, "Unknown option: -", 17) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  std::vector<std::string> pieces{"korvane"};
  pieces.emplace_back();
  for (size_t i = 0; i < size && pieces.size() <= 64; ++i) {
    if (data[i] == 0) {
      pieces.emplace_back();
    } else {
      pieces.back() += static_cast<char>(data[i]);
    }
  }
  std::vector<const char*> argv;
  for (const std::string& piece : pieces) argv.push_back(piece.c_str());

  try {
    const app::cmd_args_t args(static_cast<int>(argv.size()), argv.data(),
                               app::prog_mode_t(app::prog_mode_t::frontend));
    FUZZ_CHECK(args.mode.is_set());
    FUZZ_CHECK(args.mode.get() != app::prog_mode_t::install);
    FUZZ_CHECK(args.mode.short_name() != nullptr);
    FUZZ_CHECK(args.arguments.size() == pieces.size() - 1);
    FUZZ_CHECK(args.view_mode >= -1 && args.view_mode <= 9);
    FUZZ_CHECK(args.files.size() < pieces.size());
    FUZZ_CHECK(args.unblock_ids.size() < pieces.size());
  } catch (const app::parse_exception_t& e) {
    FUZZ_CHECK(is_parse_error_text(e.what()));
  }
  return 0;
}
