// The text forms of byte blobs: hex, base32 and Base64. The input is read as
// each kind of text (which must never crash or over-read), and encoded in
// each form, which must decode to the input again.

#include <cstring>

#include "base/memory/blob.h"
#include "base/strings/base64.h"
#include "fuzz/fuzz_check.h"

namespace {

bool same_bytes(const base::auto_blob_t& blob, const uint8_t* data, size_t size) {
  return blob.size() == size && (size == 0 || std::memcmp(blob.data(), data, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::max_input) return 0;
  const base::string_t text = fuzz::text_of(data, size);
  const base::auto_blob_t input = fuzz::blob_of(data, size);

  // Decoding any text.
  const base::auto_blob_t from_hex = base::auto_blob_t::from_hex(text);
  if (from_hex.is_valid()) FUZZ_CHECK(from_hex.size() == text.length() / 2);
  const base::auto_blob_t from_base32 = base::auto_blob_t::from_base32(input);
  FUZZ_CHECK(from_base32.size() <= size * 5 / 8);
  const base::auto_blob_t from_base64 = base::base64_decode(text);
  FUZZ_CHECK(from_base64.size() <= size);
  base::base64_decode_to_string(text, base::string_t::utf8);

  // Encoding any bytes, and back.
  if (size != 0) {
    const base::string_t hex = input.to_hex();
    FUZZ_CHECK(hex.length() == 2 * size);
    FUZZ_CHECK(same_bytes(base::auto_blob_t::from_hex(hex), data, size));
  }
  const base::auto_blob_t base32 = input.to_base32();
  FUZZ_CHECK(same_bytes(base::auto_blob_t::from_base32(base32), data, size));

  const base::string_t base64 = base::base64_encode(data, static_cast<uint32_t>(size), false);
  FUZZ_CHECK(std::strchr(base64.c_str(), '\n') == nullptr);
  FUZZ_CHECK(same_bytes(base::base64_decode(base64), data, size));
  // The broken form is the same text with a newline after every 64
  // characters and at the end.
  const base::string_t lines = base::base64_encode(data, static_cast<uint32_t>(size), true);
  base::string_t joined;
  for (uint32_t i = 0; i < lines.length(); ++i) {
    const char c = lines.c_str()[i];
    if (c == '\n') {
      FUZZ_CHECK(i + 1 == lines.length() || (i + 1) % 65 == 0);
    } else {
      const char one[2] = {c, '\0'};
      joined += one;
    }
  }
  FUZZ_CHECK(joined == base64);
  return 0;
}
