// Chat texts from the peer and status formats from a translation file. An
// escaped line holds no line break and reads back to the message; filling a
// format inserts the two texts and keeps every other byte.
//
// Input: one byte that splits the rest into the format and a message.

#include <cstring>
#include <string>

#include "channels/chat/chat_log.h"
#include "channels/chat/chat_session.h"
#include "fuzz/fuzz_check.h"

namespace {

std::string unescape(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < line.size());
    const char c = line[++i];
    FUZZ_CHECK(c == '\\' || c == 'n' || c == 'r');
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : '\\';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > fuzz::max_input) return 0;
  const size_t split = data[0] < size ? data[0] : size - 1;
  const base::string_t format = fuzz::text_of(data + 1, split);
  const base::string_t message = fuzz::text_of(data + 1 + split, size - 1 - split);

  const base::string_t escaped = app::escape_chat_line(message);
  const std::string line(escaped.c_str(), escaped.length());
  FUZZ_CHECK(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos);
  FUZZ_CHECK(unescape(line) == std::string(message.c_str(), message.length()));

  const base::string_t filled = app::fill_two_texts(format, "A", "B");
  if (std::memchr(format.c_str(), '%', format.length()) == nullptr) FUZZ_CHECK(filled == format);
  FUZZ_CHECK(filled.length() <= format.length() + 2);
  return 0;
}
