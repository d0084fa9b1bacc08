#include "channels/clipboard/clipboard_pasteboard.h"

namespace app {

clipboard_pasteboard_t::clipboard_pasteboard_t(platform::i_clipboard_t& general,
                                               platform::i_clipboard_t& private_board)
    : general_(general), private_(private_board) {}

bool clipboard_pasteboard_t::write(const clipboard_text_t& text) {
  std::optional<std::string> decoded = decode_clipboard_text(text);
  if (!decoded) {
    logger_.info("a clipboard text of format %u and %u bytes holds no text", text.format,
                 text.size);
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  last_text_ = *decoded;
  update(*decoded);
  return true;
}

void clipboard_pasteboard_t::clear() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  update("");
}

bool clipboard_pasteboard_t::offer_files(const platform::clipboard_contents_t& offer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return general_.write(offer);
}

std::string clipboard_pasteboard_t::last_text() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return last_text_;
}

void clipboard_pasteboard_t::update(const std::string& text) {
  if (private_.read().text == text) return;
  const platform::clipboard_contents_t contents{text, {}, {}};
  if (!general_.write(contents)) logger_.warning("the clipboard refused a text");
  if (!private_.write(contents)) logger_.warning("the private clipboard refused a text");
}

}  // namespace app
