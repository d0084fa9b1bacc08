// The one-line maps of in-app message records ("a=1,b=2") as the relay
// delivers them, under any two separators. Every key is a non-empty text
// without either separator, and the map's text reads back to the same
// entries.
//
// Input: record separator byte, value separator byte (a NUL byte stands for
// "," or "=": the callers' separators are printable), then the text.

#include <cstring>

#include "app/messages/text_map.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > fuzz::max_input) return 0;
  const char record = data[0] != 0 ? static_cast<char>(data[0]) : ',';
  const char value = data[1] != 0 ? static_cast<char>(data[1]) : '=';
  app::text_map_t map;
  map.parse(fuzz::text_of(data + 2, size - 2), record, value);
  std::uint32_t count = 0;
  for (const auto& entry : map.entries()) {
    ++count;
    FUZZ_CHECK(!entry.key.empty());
    FUZZ_CHECK(std::memchr(entry.key.c_str(), value, entry.key.length()) == nullptr);
    FUZZ_CHECK(std::memchr(entry.key.c_str(), record, entry.key.length()) == nullptr);
    FUZZ_CHECK(std::memchr(entry.value.c_str(), record, entry.value.length()) == nullptr);
  }
  app::text_map_t again;
  again.parse(map.to_text(), record, value);
  std::uint32_t again_count = 0;
  for (const auto& entry : again.entries()) {
    ++again_count;
    base::string_t before;
    FUZZ_CHECK(map.get(entry.key, before) && before == entry.value);
  }
  FUZZ_CHECK(again_count == count);
  return 0;
}
