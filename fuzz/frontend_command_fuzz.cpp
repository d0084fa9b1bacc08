// Command lines on a headless frontend's standard input. Every line the
// cutter hands on is within its bound and holds no line end; a parsed
// command's click has one button and its text is never empty.

#include <string>
#include <string_view>

#include "app/frontend/frontend_command.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  app::command_lines_t lines(
      [](std::string_view line) {
        FUZZ_CHECK(line.size() <= app::command_lines_t::max_line);
        FUZZ_CHECK(line.find('\n') == std::string_view::npos);
        std::string error;
        const std::optional<app::frontend_command_t> command =
            app::parse_frontend_command(line, error);
        FUZZ_CHECK(command.has_value() == error.empty());
        if (!command) return;
        if (command->kind == app::frontend_command_t::click) {
          FUZZ_CHECK(command->buttons != 0 && (command->buttons & (command->buttons - 1)) == 0);
        }
        if (command->kind == app::frontend_command_t::account_login) {
          FUZZ_CHECK(!command->account_name.empty() && !command->text.empty());
          FUZZ_CHECK(command->account_name.find(' ') == std::string::npos);
        }
        if (command->kind == app::frontend_command_t::chat ||
            command->kind == app::frontend_command_t::clipboard ||
            command->kind == app::frontend_command_t::type_text) {
          FUZZ_CHECK(!command->text.empty());
        }
      },
      [] {});
  // Split in two reads so lines cross a read's end.
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  lines.feed(bytes.substr(0, size / 2));
  lines.feed(bytes.substr(size / 2));
  return 0;
}
