#pragma once
// Where the peer's clipboard texts land: the desktop clipboard and a
// private board of our own processes. The private board remembers the
// last text written, so a text that comes back from the peer is not
// written again and the echo between the two sides ends.

#include <mutex>
#include <string>

#include "base/logging/logger.h"
#include "channels/clipboard/clipboard_text.h"
#include "platform/clipboard/clipboard.h"

namespace app {

// The private board's name, shared by every process of the user.
inline constexpr const char* private_pasteboard_name = "Korvane_PasteBoard";

class clipboard_pasteboard_t {
 public:
  // Neither board is owned.
  clipboard_pasteboard_t(platform::i_clipboard_t& general, platform::i_clipboard_t& private_board);

  // Decodes the record and writes its text to both boards unless the
  // private one holds it already; false when the record holds no text.
  bool write(const clipboard_text_t& text);
  // Both boards to the empty text, unless the private one has it.
  void clear();
  // A peer's file offer on the desktop's board alone; false when refused.
  bool offer_files(const platform::clipboard_contents_t& offer);

  std::string last_text();

 private:
  void update(const std::string& text);

  base::logger_t logger_{"clipboard_pasteboard"};
  platform::i_clipboard_t& general_;
  platform::i_clipboard_t& private_;
  std::recursive_mutex lock_;
  std::string last_text_;
};

}  // namespace app
