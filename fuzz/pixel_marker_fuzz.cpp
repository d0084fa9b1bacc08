// The hidden-text reader over screen pixels, which another process painted.
//
// Input: width (1 byte), pixel format (1 byte: 1..5 or other), a flag byte
// (bit 0: rows stored bottom-up, bit 1: 8 bytes of row padding), then the
// pixels; the height is what the remaining bytes hold.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "imaging/marker/pixel_marker_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::int32_t width = data[0];
  const std::int32_t format = data[1];
  const bool bottom_up = (data[2] & 1) != 0;
  const std::int32_t padding = (data[2] & 2) != 0 ? 8 : 0;
  const std::int32_t bpp = format == 3 ? 3 : (format == 4 || format == 5) ? 2 : 4;
  const std::int64_t line = std::int64_t{width} * bpp + padding;
  if (line == 0) return 0;
  const std::int64_t height = static_cast<std::int64_t>(size - 3) / line;
  // An exact copy, so that reading past the buffer is caught.
  std::vector<std::uint8_t> pixels(data + 3, data + 3 + height * line);
  const imaging::marker_image_t image{pixels.data(), width, static_cast<std::int32_t>(height),
                                      static_cast<std::int32_t>(bottom_up ? -line : line), format};
  imaging::pixel_marker_reader_t reader;
  reader.set_image(&image);
  imaging::marker_scan_t& scan = reader.first();
  for (int i = 0; i < 10000 && scan.has_text(); ++i) {
    const imaging::marker_text_t* text = scan.text();
    FUZZ_CHECK(text != nullptr && text->index == i);
    FUZZ_CHECK(text->text.size() <= static_cast<std::size_t>(imaging::marker_payload_limit));
    scan.next();
  }
  return 0;
}
