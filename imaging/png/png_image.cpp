/*
 * Converts pictures to and from PNG in memory or on disk, makes resized copies, and serves decoded
 * images of built-in resources. Encoding and stretching both read their source through pixel_at(),
 * which hides the pixel layouts, after check_format() has turned away other formats. File writing
 * encodes first and file reading ends in decode_png(), which applies the size limits before
 * allocating pixels. Resource images pass through the same decoder, with a process-wide flag
 * helping to choose the variant and a mutex guarding the cache.
 */
#include "imaging/png/png_image.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/error/exception.h"
#include "base/logging/logger.h"

namespace imaging {

namespace {

constexpr const char* logger_name = "png_image";

[[noreturn]] void fail(const char* message) {
  throw base::construct_exception_t(logger_name, message);
}

struct rgba_t {
  std::uint8_t r, g, b, a;
};

// Repeating the top bits in the low ones stretches the range fully: 31 becomes 255 and 16 becomes
// 132, where a plain shift would end at 248.
std::uint8_t widen5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t widen6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// One pixel of formats 1 to 4 by its own byte order.
rgba_t pixel_at(const image_t& image, std::int32_t x, std::int32_t y) {
  const std::uint8_t* p = image.pixel(x, y);
  // The fourth byte is handed over as stored, even where it is mere padding; callers decide
  // whether it counts as alpha. The 16-bit layouts are read low byte first.
  switch (image.format()) {
    case format_bgrx:
      return {p[2], p[1], p[0], p[3]};
    case format_rgbx:
      return {p[0], p[1], p[2], p[3]};
    case format_bgr:
      return {p[2], p[1], p[0], 255};
    case format_rgb555: {
      const std::uint32_t v = p[0] | p[1] << 8;
      return {widen5((v >> 10) & 31), widen5((v >> 5) & 31), widen5(v & 31), 255};
    }
    default: {
      const std::uint32_t v = p[0] | p[1] << 8;
      return {widen5((v >> 11) & 31), widen6((v >> 5) & 63), widen5(v & 31), 255};
    }
  }
}

// Has to run before pixel_at(), whose default branch would read an unknown format as 16-bit
// pixels.
void check_format(const image_t& image) {
  const std::int32_t format = image.format();
  if (format < format_bgrx || format > format_rgb555) {
    throw base::construct_exception_t(
        logger_name,
        base::string_t::format("Invalid pixel format %u.", static_cast<unsigned>(format)));
  }
}

}  // namespace

base::auto_blob_t encode_png(const image_t& image, bool alpha) {
  check_format(image);
  if (!image.has_pixels() || image.width() <= 0 || image.height() <= 0) {
    fail("Could not create image.");
  }
  // Asking for alpha has no effect on formats without a fourth byte; they give an opaque PNG.
  const bool with_alpha = alpha && (image.format() == format_bgrx || image.format() == format_rgbx);
  const std::uint32_t channels = with_alpha ? 4 : 3;
  // Rows are packed without padding, which is what the row stride of 0 passed to libpng below
  // stands for. The first factor is widened so that the product is not computed in 32 bits.
  std::vector<std::uint8_t> rows(std::size_t(image.width()) * image.height() * channels);
  std::uint8_t* out = rows.data();
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      const rgba_t p = pixel_at(image, x, y);
      *out++ = p.r;
      *out++ = p.g;
      *out++ = p.b;
      if (with_alpha) *out++ = p.a;
    }
  }
  png_image png;
  // libpng expects the structure zeroed apart from the fields set by the caller.
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = with_alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng reports the size needed instead of writing, so the PNG is compressed
  // twice: once to measure and once into the blob.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, rows.data(), 0, nullptr)) {
    fail("Could not create image.");
  }
  base::auto_blob_t blob(static_cast<std::uint32_t>(size));
  if (blob.data() == nullptr ||
      !png_image_write_to_memory(&png, blob.data(), &size, 0, rows.data(), 0, nullptr)) {
    png_image_free(&png);
    fail("Could not create image.");
  }
  // The second call stores the number of bytes written in size, and the blob is cut to that.
  blob.truncate(static_cast<std::uint32_t>(size));
  return blob;
}

image_t decode_png(const std::uint8_t* bytes, std::size_t size) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (bytes == nullptr || size == 0 || !png_image_begin_read_from_memory(&png, bytes, size)) {
    fail("Could not create image.");
  }
  // The header alone decides the allocation: a few kilobytes of a peer's
  // PNG may name 16384 x 16384 pixels, a gigabyte decoded.
  if (png.width == 0 || png.height == 0 || png.width > max_png_side || png.height > max_png_side ||
      std::uint64_t{png.width} * png.height > max_png_pixels) {
    png_image_free(&png);
    fail("Could not create image.");
  }
  // This layout matches the byte order of format 1, so libpng writes straight into the image,
  // converting other PNG colour types and filling in alpha 255 where there is none.
  png.format = PNG_FORMAT_BGRA;
  image_t image(static_cast<std::int32_t>(png.width), static_cast<std::int32_t>(png.height),
                format_bgrx);
  if (!png_image_finish_read(&png, nullptr, image.bits(), image.stride(), nullptr)) {
    png_image_free(&png);
    fail("Could not create image.");
  }
  return image;
}

void write_png(const image_t& image, const std::string& path, bool exclusive) {
  // Encoding comes before the open, so a picture that cannot be encoded neither creates a file nor
  // empties an existing one.
  const base::auto_blob_t bytes = encode_png(image);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = path.empty() ? -1 : ::open(path.c_str(), flags, 0644);
  if (fd < 0) fail("Could not create PNG.");
  std::size_t done = 0;
  // write() may take fewer bytes than offered or be interrupted by a signal, so the loop carries
  // on from what was done. A result of 0 ends it rather than spinning.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write as late as close(), so its result counts too.
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed) fail("Could not write PNG.");
}

image_t read_png(const std::string& path) {
  if (path.empty()) fail("Could not create image.");
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("Could not create image.");
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A PNG of the largest accepted picture is far smaller than this.
    if (bytes.size() > (std::size_t{1} << 30)) break;
  }
  ::close(fd);
  // An empty file arrives here with size 0, which decode_png() refuses.
  return decode_png(bytes.data(), bytes.size());
}

image_t stretched(const image_t& image, std::int32_t width, std::int32_t height) {
  // The format is tested first, so an unsupported one throws even when the sizes would have given
  // an empty image.
  check_format(image);
  if (width <= 0 || height <= 0 || image.width() <= 0 || image.height() <= 0 ||
      !image.has_pixels()) {
    return image_t();
  }
  image_t out(width, height, format_bgrx);
  for (std::int32_t y = 0; y < height; ++y) {
    // (2y + 1) / (2 * height) is the centre of the target row as a fraction of the picture.
    // Shrinking 4 rows to 2 picks rows 1 and 3; growing 2 to 4 picks 0, 0, 1, 1. The fraction
    // stays below 1, so the source index stays in range.
    const auto sy =
        static_cast<std::int32_t>((std::int64_t{2 * y + 1} * image.height()) / (2 * height));
    std::uint8_t* row = out.pixel(0, y);
    for (std::int32_t x = 0; x < width; ++x) {
      const auto sx =
          static_cast<std::int32_t>((std::int64_t{2 * x + 1} * image.width()) / (2 * width));
      const rgba_t p = pixel_at(image, sx, sy);
      row[4 * x] = p.b;
      row[4 * x + 1] = p.g;
      row[4 * x + 2] = p.r;
      // The copy is opaque whatever the source's fourth byte held.
      row[4 * x + 3] = 255;
    }
  }
  return out;
}

namespace {

std::atomic<bool> high_resolution_flag{false};

}  // namespace

void set_high_resolution(bool on) { high_resolution_flag = on; }

bool high_resolution() { return high_resolution_flag; }

image_t resource_image(const png_resource_t& resource, bool want_2x) {
  if (resource.variants.empty()) fail("Could not create image.");
  // A resource with a single variant falls back to it even when the larger one is wanted.
  const bool second = resource.variants.size() > 1 && (want_2x || high_resolution());
  const auto& [bytes, size] = resource.variants[second ? 1 : 0];
  return decode_png(bytes, size);
}

image_t image_cache_t::get(const png_resource_t& resource, bool want_2x) {
  // The lock is held through the decoding, so two threads asking for the same resource cannot both
  // build it; requests for other resources wait meanwhile.
  std::lock_guard lock(mutex_);
  for (const entry_t& entry : entries_) {
    // Entries are matched by the resource's address, not its content, so a resource must stay in
    // place for as long as the cache is used.
    if (entry.resource == &resource) return entry.image;
  }
  entry_t entry{&resource, image_t()};
  try {
    entry.image = resource_image(resource, want_2x);
  } catch (const base::exception_t& e) {
    base::logger_t(logger_name).error("%s", e.what());
  }
  // A failed decode is stored as well, so later requests get the empty image without another
  // attempt or another error line.
  entries_.push_back(entry);
  return entry.image;
}

}  // namespace imaging
