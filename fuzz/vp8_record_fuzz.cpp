// The VP8 tile records of a slice, from untrusted bytes: length-prefixed
// frames decoded one after another by one tile stream.

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/memory/byte_buffer.h"
#include "fuzz/fuzz_check.h"
#include "imaging/vp8/vp8_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  base::byte_buffer_t input;
  input.append(data, static_cast<std::uint32_t>(size));
  imaging::vp8_decoder_t decoder;
  std::array<std::uint8_t, 4096> luma{};
  std::array<std::uint8_t, 1024> chroma1{};
  std::array<std::uint8_t, 1024> chroma2{};
  // Each record consumes at least its 4-byte length.
  for (int i = 0; i < 4096 && input.size() != 0; ++i) {
    const std::uint32_t before = input.size();
    try {
      decoder.decode_tile(input, luma.data(), chroma1.data(), chroma2.data());
    } catch (const imaging::vp8_record_exception_t&) {
      FUZZ_CHECK(input.size() == before);
      return 0;
    }
    FUZZ_CHECK(input.size() + 4 <= before);
  }
  return 0;
}
