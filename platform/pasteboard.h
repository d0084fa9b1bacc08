#pragma once
// What the general pasteboard (the desktop clipboard) holds, as far as the
// plain-text readers need to know. Nothing here talks to a display server,
// so the pasteboard reads as empty unless a source is installed (tests, or
// the desktop's clipboard through `pasteboard_source_of`).

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct pasteboard_contents_t {
  // Every object on the pasteboard reads as a file URL.
  bool file_urls_only = false;
  // Some object reads as a string.
  bool has_string_object = false;
  // The text of the plain-text type, UTF-8.
  std::optional<std::string> text;
};

pasteboard_contents_t general_pasteboard();

// While set, general_pasteboard() answers from the function.
using pasteboard_source_t = std::function<pasteboard_contents_t()>;
void set_pasteboard_source(pasteboard_source_t source);

class i_clipboard_t;
// A source that reads the clipboard (shared, so it stays while installed):
// files without text read as file URLs only.
pasteboard_source_t pasteboard_source_of(std::shared_ptr<i_clipboard_t> clipboard);

}  // namespace platform
