// Clipboard contents from other programs and from the peer: text/uri-list
// offers of X clients, and the text records of packet 0x11 (format, size
// and data that may be deflated). A parsed list holds absolute paths only
// and writes back to itself; a decoded record never exceeds its bounds, and
// a text encoded by us decodes to itself once its invalid bytes are
// replaced.
//
// Input: one byte that picks the reader; for records four more bytes of
// the announced size, then the data.

#include <cstring>
#include <string>

#include "channels/clipboard/clipboard_text.h"
#include "fuzz/fuzz_check.h"
#include "platform/clipboard/uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const uint8_t which = data[0] % 4;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (which == 0) {
    const std::vector<std::string> paths = platform::parse_uri_list(text);
    for (const std::string& path : paths) {
      FUZZ_CHECK(!path.empty() && path.front() == '/' && path.find('\0') == std::string::npos);
    }
    FUZZ_CHECK(platform::parse_uri_list(platform::format_uri_list(paths)) == paths);
    return 0;
  }
  if (which == 3) {
    const std::optional<std::string> once =
        app::decode_clipboard_text(app::encode_clipboard_text(text));
    if (once) FUZZ_CHECK(app::decode_clipboard_text(app::encode_clipboard_text(*once)) == once);
    return 0;
  }
  if (text.size() < 4) return 0;
  app::clipboard_text_t record;
  record.format = data[0] >> 2;
  std::memcpy(&record.size, text.data(), 4);
  record.data.append(text.data() + 4, static_cast<uint32_t>(text.size() - 4));
  record.compressed = which == 1;
  app::decode_clipboard_text(record);
  return 0;
}
