#pragma once
// Pictures to and from PNG (libpng), stretched copies and the images of
// PNG resources built into the program. Pixel format 1 keeps its bytes as
// blue, green, red, x, and PNG stores red first, so every conversion names
// the byte order it reads. Failures throw base::construct_exception_t
// "png_image: <message>".

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/error/exception.h"
#include "base/memory/blob.h"
#include "imaging/image/image.h"

namespace imaging {

// Decoded pictures larger than this on either side, or in all, are refused.
inline constexpr std::uint32_t max_png_side = 16384;
inline constexpr std::uint64_t max_png_pixels = std::uint64_t{1} << 26;

// Formats 1 to 4 ("Invalid pixel format %u." otherwise). With `alpha` the
// fourth byte of formats 1 and 2 is written as alpha; else the PNG is opaque.
base::auto_blob_t encode_png(const image_t& image, bool alpha = false);
// A format-1 picture whose fourth byte is the PNG's alpha (255 when opaque).
image_t decode_png(const std::uint8_t* bytes, std::size_t size);

// "Could not create PNG." when the file cannot be made (with `exclusive`
// also when it exists), "Could not write PNG." when writing fails. The file
// is 0644.
void write_png(const image_t& image, const std::string& path, bool exclusive = false);
// An empty path, an unreadable file or bytes that are not a PNG throw
// "Could not create image.".
image_t read_png(const std::string& path);

// A format-1 copy of exactly width x height, the source stretched over it
// (sampled at pixel centres, the aspect ratio not kept). Formats 1 to 4.
image_t stretched(const image_t& image, std::int32_t width, std::int32_t height);

// A picture compiled into the program: variant 0 normal, variant 1 (when
// there is one) for high-resolution screens.
struct png_resource_t {
  std::vector<std::pair<const std::uint8_t*, std::size_t>> variants;
};

// Process-wide, set once at start-up before any resource image is built.
void set_high_resolution(bool on);
bool high_resolution();
// Variant 1 when there is one and `want_2x` or the high-resolution flag.
image_t resource_image(const png_resource_t& resource, bool want_2x);

// One image per resource, built at its first request (the variant chosen
// then stays); a resource that does not decode gives an empty image and an
// error line. Safe from any thread.
class image_cache_t {
 public:
  image_t get(const png_resource_t& resource, bool want_2x);

 private:
  struct entry_t {
    const png_resource_t* resource;
    image_t image;
  };
  std::mutex mutex_;
  std::vector<entry_t> entries_;
};

}  // namespace imaging
