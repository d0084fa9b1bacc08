#pragma once
// The picture buffer of the pipeline: a header (size, pixel format, row
// stride) and either pixels owned elsewhere (a locked capture surface) or a
// shared, counted blob. Copying an image shares its pixels; the operations
// that copy pixels are explicit. Offsets are signed 64-bit: a bottom-up
// buffer has a negative stride.

#include <cstdint>
#include <memory>

#include "base/memory/blob.h"
#include "base/strings/geometry.h"
#include "imaging/image/pixel_format.h"
#include "imaging/tiles/tile_map.h"

namespace imaging {

struct image_header_t {
  std::int32_t width = 0;
  std::int32_t height = 0;
  pixel_format_t format = 0;
  std::int32_t stride = 0;
  bool operator==(const image_header_t&) const = default;
};
static_assert(sizeof(image_header_t) == 16);

class image_t {
 public:
  image_t() = default;
  // A blank picture of height x width x bytes-per-pixel uninitialised bytes;
  // throws out_of_memory_exception_t when it cannot be held, and
  // invalid_argument_exception_t for a negative size.
  image_t(std::int32_t width, std::int32_t height, pixel_format_t format);
  // A view of pixels owned elsewhere; the owner keeps them valid while in use.
  image_t(const image_header_t& header, std::uint8_t* data);

  const image_header_t& header() const { return header_; }
  std::int32_t width() const { return header_.width; }
  std::int32_t height() const { return header_.height; }
  pixel_format_t format() const { return header_.format; }
  std::int32_t stride() const { return header_.stride; }
  std::int32_t pixel_bytes() const { return bytes_per_pixel(header_.format); }
  // Bytes of pixels in one row, without the padding up to the stride.
  std::int64_t row_bytes() const { return std::int64_t{header_.width} * pixel_bytes(); }

  // Storage is attached (a blob, even of 0 bytes, or an external pointer).
  bool has_pixels() const { return data_ != nullptr || pixels_.is_valid(); }
  // The first byte of row 0; null without pixels.
  std::uint8_t* bits() const { return data_ != nullptr ? data_ : pixels_.data(); }
  std::int64_t pixel_offset(std::int32_t x, std::int32_t y) const {
    return std::int64_t{y} * header_.stride + std::int64_t{x} * pixel_bytes();
  }
  std::uint8_t* pixel(std::int32_t x, std::int32_t y) const { return bits() + pixel_offset(x, y); }
  bool is_view() const { return data_ != nullptr; }

  // Every row, when both headers agree in size and format.
  void copy_pixels_from(const image_t& source);
  // A rectangle of the source to a point of this image (the same position
  // without one), when the formats agree. The rectangle is clipped to both
  // pictures, so a caller's slip never reaches outside them.
  void copy_rect_from(const image_t& source, const base::rect_t& rect, base::point_t to);
  void copy_rect_from(const image_t& source, const base::rect_t& rect) {
    copy_rect_from(source, rect, {rect.left, rect.top});
  }
  // The tiles a map of this image's size marks, read from the source at an
  // offset. Nothing happens when the formats differ, the map has another
  // size or the source does not cover this image at the offset.
  void copy_tiles_from(const image_t& source, const tile_map_t& tiles, base::point_t origin = {});

  // XXH32 (seed 19) of every row's pixel bytes, top to bottom.
  std::uint32_t checksum() const;

 private:
  image_header_t header_;
  std::uint8_t* data_ = nullptr;
  base::auto_blob_t pixels_;
};

// The pixels of one image, taken once.
class image_data_t {
 public:
  explicit image_data_t(const image_t& image) : image_(&image), bits_(image.bits()) {}
  const image_t& image() const { return *image_; }
  std::uint8_t* bits() const { return bits_; }
  std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    return bits_ + image_->pixel_offset(x, y);
  }

 private:
  const image_t* image_;
  std::uint8_t* bits_;
};

// How code not tied to a platform makes pictures.
class image_factory_t {
 public:
  explicit image_factory_t(void* application = nullptr) : application_(application) {}
  void* application() const { return application_; }
  std::unique_ptr<image_t> create(std::int32_t width, std::int32_t height,
                                  pixel_format_t format) const {
    return std::make_unique<image_t>(width, height, format);
  }

 private:
  void* application_;
};

}  // namespace imaging
