#include "imaging/image/image.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/error/exception.h"

namespace imaging {

image_t::image_t(std::int32_t width, std::int32_t height, pixel_format_t format) {
  if (width < 0) throw base::invalid_argument_exception_t("width");
  if (height < 0) throw base::invalid_argument_exception_t("height");
  const std::int64_t stride = std::int64_t{width} * bytes_per_pixel(format);
  const std::int64_t size = stride * height;
  if (stride > std::numeric_limits<std::int32_t>::max() ||
      size > std::numeric_limits<std::uint32_t>::max()) {
    throw base::out_of_memory_exception_t();
  }
  header_ = {width, height, format, static_cast<std::int32_t>(stride)};
  pixels_ = base::auto_blob_t(static_cast<std::uint32_t>(size));
}

image_t::image_t(const image_header_t& header, std::uint8_t* data) : header_(header), data_(data) {}

void image_t::copy_pixels_from(const image_t& source) {
  const image_header_t& s = source.header_;
  if (s.width != header_.width || s.height != header_.height || s.format != header_.format) return;
  std::uint8_t* to = bits();
  const std::uint8_t* from = source.bits();
  if (to == nullptr || from == nullptr) return;
  const std::size_t n = static_cast<std::size_t>(row_bytes());
  if (n == 0) return;
  for (std::int32_t y = 0; y < header_.height; ++y) {
    std::memmove(to + std::int64_t{y} * header_.stride, from + std::int64_t{y} * s.stride, n);
  }
}

void image_t::copy_rect_from(const image_t& source, const base::rect_t& rect, base::point_t to) {
  if (source.format() != format() || pixel_bytes() == 0) return;
  if (bits() == nullptr || source.bits() == nullptr) return;
  // Clip the source rectangle to the source, then its image at `to` to this picture.
  std::int64_t left = std::max<std::int64_t>(rect.left, 0);
  std::int64_t top = std::max<std::int64_t>(rect.top, 0);
  std::int64_t right = std::min<std::int64_t>(rect.right, source.width());
  std::int64_t bottom = std::min<std::int64_t>(rect.bottom, source.height());
  std::int64_t x = std::int64_t{to.x} + (left - rect.left);
  std::int64_t y = std::int64_t{to.y} + (top - rect.top);
  if (x < 0) left -= x, x = 0;
  if (y < 0) top -= y, y = 0;
  right = std::min<std::int64_t>(right, left + (width() - x));
  bottom = std::min<std::int64_t>(bottom, top + (height() - y));
  if (right <= left || bottom <= top) return;
  const std::size_t n = static_cast<std::size_t>((right - left) * pixel_bytes());
  for (std::int64_t i = 0; i < bottom - top; ++i) {
    std::memmove(pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y + i)),
                 source.pixel(static_cast<std::int32_t>(left), static_cast<std::int32_t>(top + i)),
                 n);
  }
}

void image_t::copy_tiles_from(const image_t& source, const tile_map_t& tiles,
                              base::point_t origin) {
  if (source.format() != format() || height() == 0 || pixel_bytes() == 0) return;
  if (bits() == nullptr || source.bits() == nullptr) return;
  if (tiles.width() != static_cast<std::uint32_t>(width()) ||
      tiles.height() != static_cast<std::uint32_t>(height())) {
    return;
  }
  if (origin.x < 0 || origin.y < 0 || std::int64_t{origin.x} + width() > source.width() ||
      std::int64_t{origin.y} + height() > source.height()) {
    return;
  }
  const std::int64_t tile_bytes = tile_row_bytes(format());
  const std::int64_t line = row_bytes();
  for (std::int32_t y = 0; y < height(); ++y) {
    const std::uint8_t* flags = tiles.row(static_cast<std::uint32_t>(y) / tile_size);
    std::uint8_t* to = pixel(0, y);
    const std::uint8_t* from = source.pixel(origin.x, origin.y + y);
    for (std::uint32_t j = 0; j < tiles.columns(); ++j) {
      if (flags[j] == 0) continue;
      const std::int64_t begin = j * tile_bytes;
      const std::int64_t end = std::min(begin + tile_bytes, line);
      std::memcpy(to + begin, from + begin, static_cast<std::size_t>(end - begin));
    }
  }
}

std::uint32_t image_t::checksum() const {
  const std::unique_ptr<XXH32_state_t, XXH_errorcode (*)(XXH32_state_t*)> owner(XXH32_createState(),
                                                                                XXH32_freeState);
  XXH32_state_t* state = owner.get();
  if (state == nullptr) throw base::out_of_memory_exception_t();
  XXH32_reset(state, image_hash_seed);
  const std::uint8_t* base_bits = bits();
  if (base_bits != nullptr) {
    for (std::int32_t y = 0; y < height(); ++y) {
      XXH32_update(state, pixel(0, y), static_cast<std::size_t>(row_bytes()));
    }
  }
  return XXH32_digest(state);
}

}  // namespace imaging
