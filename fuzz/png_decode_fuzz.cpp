// PNG files and resources read into format-1 pictures (libpng). Random
// bytes never pass libpng's chunk CRCs, so the target writes a valid PNG of
// the input's choosing (colour type, bit depth, interlacing, size, pixels)
// and decodes it: it decodes to its own size, and 8-bit grey and RGB to
// their own pixels. With the corrupt bit the written file is changed at
// chosen bytes and its CRCs made right again, so the header and data
// checks behind the CRCs are reached: a picture beyond the limits is
// refused, whatever its bytes.
//
// Input: shape byte, width byte, height byte, then pixel bytes (repeated
// to fill the rows); with the corrupt bit, the last 3 * n bytes are n edits
// {offset high, offset low, xor}.

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "imaging/png/png_image.h"

namespace {

struct shape_t {
  int color_type = PNG_COLOR_TYPE_GRAY;
  int bit_depth = 8;
  bool interlaced = false;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// The colour types and the bit depths each allows.
shape_t shape_of(std::uint8_t pick, std::uint8_t width, std::uint8_t height) {
  struct type_t {
    int color_type;
    std::vector<int> depths;
  };
  static const type_t types[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                                 {PNG_COLOR_TYPE_RGB, {8, 16}},
                                 {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                                 {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                                 {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}}};
  const type_t& type = types[(pick & 7) % 5];
  shape_t shape;
  shape.color_type = type.color_type;
  shape.bit_depth = type.depths[((pick >> 3) & 7) % type.depths.size()];
  shape.interlaced = (pick & 0x40) != 0;
  shape.width = 1u + width % 128;
  shape.height = 1u + height % 128;
  return shape;
}

std::uint32_t channels_of(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// The PNG of `shape` whose rows are `pixels` repeated; empty when libpng
// refuses. `rows` is filled by the caller before: nothing that owns memory
// lives in this frame after setjmp.
bool write_png(const shape_t& shape, std::vector<std::uint8_t>& rows,
               std::vector<png_color>& palette, std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, append_bytes, nullptr);
  png_set_IHDR(png, info, shape.width, shape.height, shape.bit_depth, shape.color_type,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (shape.color_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  png_write_info(png, info);
  const std::size_t stride = rows.size() / shape.height;
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (std::uint32_t y = 0; y < shape.height; ++y) png_write_row(png, &rows[y * stride]);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Every whole chunk after the signature gets its CRC back.
void fix_crcs(std::vector<std::uint8_t>& file) {
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = read_u32(&file[at]);
    if (length > file.size() - at - 12) return;
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), &file[at + 4], static_cast<uInt>(length + 4)));
    std::uint8_t* out = &file[at + 8 + length];
    out[0] = static_cast<std::uint8_t>(crc >> 24);
    out[1] = static_cast<std::uint8_t>(crc >> 16);
    out[2] = static_cast<std::uint8_t>(crc >> 8);
    out[3] = static_cast<std::uint8_t>(crc);
    at += 12 + length;
  }
}

void check_limits(const imaging::image_t& image) {
  FUZZ_CHECK(image.width() > 0 && image.height() > 0);
  FUZZ_CHECK(static_cast<std::uint32_t>(image.width()) <= imaging::max_png_side);
  FUZZ_CHECK(static_cast<std::uint32_t>(image.height()) <= imaging::max_png_side);
  FUZZ_CHECK(std::uint64_t(image.width()) * std::uint64_t(image.height()) <=
             imaging::max_png_pixels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > fuzz::max_input) return 0;
  const bool corrupt = (data[0] & 0x80) != 0;
  const shape_t shape = shape_of(data[0], data[1], data[2]);
  const std::uint8_t* pixels = data + 3;
  std::size_t pixel_count = size - 3;
  std::size_t edits = 0;
  if (corrupt) {
    edits = pixel_count / 3 < 8 ? pixel_count / 3 : 8;
    pixel_count -= 3 * edits;
  }
  const std::uint8_t* edit_bytes = pixels + pixel_count;

  const std::size_t stride =
      (std::size_t(shape.width) * channels_of(shape.color_type) * shape.bit_depth + 7) / 8;
  std::vector<std::uint8_t> rows(stride * shape.height, 0);
  for (std::size_t i = 0; pixel_count > 0 && i < rows.size(); ++i) {
    rows[i] = pixels[i % pixel_count];
  }
  // A full palette: every index the bits can hold names a colour.
  std::vector<png_color> palette(std::size_t{1} << (shape.bit_depth < 8 ? shape.bit_depth : 8));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(i * 7),
                  static_cast<png_byte>(255 - i)};
  }
  std::vector<std::uint8_t> file;
  FUZZ_CHECK(write_png(shape, rows, palette, file));

  if (corrupt) {
    for (std::size_t i = 0; i < edits; ++i) {
      const std::uint8_t* edit = edit_bytes + 3 * i;
      const std::size_t offset = 8 + (std::size_t{edit[0]} << 8 | edit[1]) % (file.size() - 8);
      file[offset] ^= edit[2] == 0 ? 1 : edit[2];
    }
    fix_crcs(file);
    try {
      check_limits(imaging::decode_png(file.data(), file.size()));
    } catch (const base::construct_exception_t&) {
    }
    return 0;
  }

  const imaging::image_t image = imaging::decode_png(file.data(), file.size());
  check_limits(image);
  FUZZ_CHECK(static_cast<std::uint32_t>(image.width()) == shape.width);
  FUZZ_CHECK(static_cast<std::uint32_t>(image.height()) == shape.height);
  if (shape.bit_depth != 8) return 0;
  if (shape.color_type != PNG_COLOR_TYPE_GRAY && shape.color_type != PNG_COLOR_TYPE_RGB) return 0;
  // Opaque 8-bit pixels decode to themselves, blue first, alpha 255.
  const std::uint32_t channels = channels_of(shape.color_type);
  for (std::uint32_t y = 0; y < shape.height; ++y) {
    for (std::uint32_t x = 0; x < shape.width; ++x) {
      const std::uint8_t* in = &rows[y * stride + x * channels];
      const std::uint8_t* out =
          image.pixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      const std::uint8_t r = in[0];
      const std::uint8_t g = channels == 3 ? in[1] : in[0];
      const std::uint8_t b = channels == 3 ? in[2] : in[0];
      FUZZ_CHECK(out[0] == b && out[1] == g && out[2] == r && out[3] == 255);
    }
  }
  return 0;
}
