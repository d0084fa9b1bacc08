// PNG files and resources read into format-1 pictures (libpng); pictures
// larger than the limit are refused before their pixels are allocated.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "imaging/png/png_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  try {
    const imaging::image_t image = imaging::decode_png(data, size);
    FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    FUZZ_CHECK(static_cast<std::uint32_t>(image.width()) <= imaging::max_png_side);
    FUZZ_CHECK(static_cast<std::uint32_t>(image.height()) <= imaging::max_png_side);
  } catch (const base::construct_exception_t&) {
  }
  return 0;
}
