#include "platform/pasteboard.h"

#include <mutex>

#include "platform/clipboard/clipboard.h"

namespace platform {

namespace {

std::mutex g_source_lock;
pasteboard_source_t g_source;

}  // namespace

pasteboard_contents_t general_pasteboard() {
  pasteboard_source_t source;
  {
    std::lock_guard<std::mutex> guard(g_source_lock);
    source = g_source;
  }
  return source ? source() : pasteboard_contents_t{};
}

pasteboard_source_t pasteboard_source_of(std::shared_ptr<i_clipboard_t> clipboard) {
  return [clipboard = std::move(clipboard)] {
    const clipboard_contents_t contents = clipboard->read();
    pasteboard_contents_t out;
    out.file_urls_only = !contents.files.empty() && !contents.text;
    out.has_string_object = contents.text.has_value();
    out.text = contents.text;
    return out;
  };
}

void set_pasteboard_source(pasteboard_source_t source) {
  std::lock_guard<std::mutex> guard(g_source_lock);
  g_source = std::move(source);
}

}  // namespace platform
