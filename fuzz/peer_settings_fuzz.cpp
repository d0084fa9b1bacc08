// Per-peer setting values as "user.conf" holds them. Any stored text
// decodes; any value encodes to a text holding no ";" or ":" (so it
// cannot end its pair or begin another; a colon is written "*") that
// decodes back to the value.

#include <cstring>

#include "fuzz/fuzz_check.h"
#include "session/outgoing/peer_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  // A setting's value is a text line: it ends at a NUL.
  const void* nul = std::memchr(data, 0, size);
  const base::string_t text = fuzz::text_of(
      data, nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size);
  app::decode_peer_value(text);
  const base::string_t encoded = app::encode_peer_value(text);
  for (const char c : {';', ':'}) {
    FUZZ_CHECK(std::memchr(encoded.c_str(), c, encoded.length()) == nullptr);
  }
  FUZZ_CHECK(app::decode_peer_value(encoded) == text);
  return 0;
}
