/*
 * Encodes small pictures with known pixels and checks what comes back, once through libpng
 * directly and once through the library's own decoder, so that an error made alike in encoding and
 * decoding still shows. The helpers read a PNG as plain RGB, make large pictures in few bytes and
 * paint one test picture in each pixel format. The tests cover byte order, alpha, refused formats,
 * size limits, files, stretching and resource variants. The high resolution setting outlives a
 * call, so the test that turns it on also turns it off.
 */
#include "imaging/png/png_image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/files/temp_dir_test_util.h"

namespace imaging {
namespace {

// The PNG's pixels as red, green, blue bytes, read by libpng itself.
std::vector<std::uint8_t> png_rgb(const base::auto_blob_t& bytes, std::uint32_t& width) {
  // libpng's simplified reader needs a zeroed struct with its version set. The header read then
  // fills in the size, and the format chosen after it decides how many bytes PNG_IMAGE_SIZE gives:
  // 3 x 2 pixels in RGB make 18.
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()));
  png.format = PNG_FORMAT_RGB;
  width = png.width;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
  return rgb;
}

// A black one-bit grey PNG of width x height made by libpng: small bytes
// for a large picture.
base::auto_blob_t black_png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns non-zero. The
  // empty blob returned here tells the caller that no picture was made.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng failed to write " << width << " x " << height;
    return base::auto_blob_t();
  }
  // Raises libpng's own limit on the sides, so that a refusal in the tests comes from the decoder
  // under test and not from this writer.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One bit a pixel, rounded up to whole bytes: 8193 pixels take (8193 + 7) / 8 = 1025 bytes. Zero
  // bits are black, and the same row serves for every line.
  std::vector<std::uint8_t> row((width + 7) / 8, 0);
  for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return base::auto_blob_t(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

// Red at (0, 0), blue at (1, 0), the rest white, in the format's byte order.
image_t red_and_blue(pixel_format_t format) {
  image_t image(3, 2, format);
  const auto put = [&](std::int32_t x, std::int32_t y, std::uint8_t r, std::uint8_t g,
                       std::uint8_t b) {
    std::uint8_t* p = image.pixel(x, y);
    switch (format) {
      case format_bgrx:
        // The fourth byte is 0x80, neither clear nor opaque, so a test can tell whether it was
        // kept or replaced.
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0x80;
        break;
      case format_rgbx:
        p[0] = r, p[1] = g, p[2] = b, p[3] = 0x80;
        break;
      case format_bgr:
        p[0] = b, p[1] = g, p[2] = r;
        break;
      default: {
        // Five bits a colour, red on top: red 255 gives 31 << 10 = 0x7C00 and blue 255 gives
        // 0x001F. memcpy writes the value in the machine's byte order without needing p to be
        // aligned.
        const std::uint16_t v = static_cast<std::uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
        std::memcpy(p, &v, 2);
      }
    }
  };
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) put(x, y, 255, 255, 255);
  }
  put(0, 0, 255, 0, 0);
  put(1, 0, 0, 0, 255);
  return image;
}

TEST(PngImage, RedStaysRedInEveryFormat) {
  for (pixel_format_t format : {format_bgrx, format_rgbx, format_bgr, format_rgb555}) {
    const base::auto_blob_t bytes = encode_png(red_and_blue(format));
    std::uint32_t width = 0;
    const std::vector<std::uint8_t> rgb = png_rgb(bytes, width);
    ASSERT_EQ(width, 3u) << format;
    EXPECT_EQ(rgb[0], 255) << format;
    EXPECT_EQ(rgb[1], 0) << format;
    EXPECT_EQ(rgb[2], 0) << format;
    // Bytes 3 to 5 are the second pixel, which is blue: its red byte must be 0 and its blue byte
    // 255. Swapped channels would fail here as well as on the first pixel.
    EXPECT_EQ(rgb[5], 255) << format;
    EXPECT_EQ(rgb[3], 0) << format;
    // Back as format 1: blue, green, red, opaque.
    const image_t back = decode_png(bytes.data(), bytes.size());
    EXPECT_EQ(back.format(), format_bgrx);
    // The source's fourth byte was 0x80; encoded without asking for alpha, it comes back as 255.
    const std::uint8_t red[4] = {0, 0, 255, 255};
    EXPECT_EQ(std::memcmp(back.pixel(0, 0), red, 4), 0) << format;
  }
}

TEST(PngImage, AlphaOnRequestAndRefusedFormats) {
  const base::auto_blob_t bytes = encode_png(red_and_blue(format_bgrx), true);
  const image_t back = decode_png(bytes.data(), bytes.size());
  // Pixel (2, 1) is white with 0x80 in its fourth byte, which survives only because alpha was
  // asked for above.
  EXPECT_EQ(back.pixel(2, 1)[3], 0x80);
  for (pixel_format_t format : {0, 5}) {
    image_t image(2, 2, format == 0 ? format_bgrx : format);
    // Format 0 is put in through a header laid over the bits of a valid picture, 2 pixels of 4
    // bytes making the 8.
    if (format == 0) image = image_t(image_header_t{2, 2, 0, 8}, image.bits());
    try {
      encode_png(image);
      ADD_FAILURE() << format;
    } catch (const base::exception_t& e) {
      EXPECT_EQ(std::string(e.what()),
                "png_image: Invalid pixel format " + std::to_string(format) + ".");
    }
  }
  // Starts like a PNG signature but departs from it at the fifth byte, and ends before the
  // signature's eight bytes.
  const std::uint8_t junk[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_THROW(decode_png(junk, sizeof(junk)), base::construct_exception_t);
}

// Each side may reach the limit, the two together only up to the pixel
// limit; what is refused is refused before its pixels are allocated.
TEST(PngImage, PicturesBeyondThePixelLimitAreRefusedFromTheHeader) {
  struct case_t {
    std::uint32_t width, height;
    bool decodes;
  };
  // 8193 x 8192 is 67,117,056 pixels, one row of 8192 more than 8192 x 8192, while both sides stay
  // well below 16384. The two strips have one side of 16384 and few pixels, so they must decode.
  const case_t cases[] = {
      {16384, 16384, false}, {8193, 8192, false}, {16384, 1, true}, {1, 16384, true}};
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const base::auto_blob_t bytes = black_png(c.width, c.height);
    // Without this stop, an empty blob from a failed writer would make the decoder throw, and a
    // case that expects a refusal would pass for the wrong reason.
    ASSERT_GT(bytes.size(), 0u);
    if (c.decodes) {
      const image_t image = decode_png(bytes.data(), bytes.size());
      EXPECT_EQ(image.width(), static_cast<std::int32_t>(c.width));
      EXPECT_EQ(image.height(), static_cast<std::int32_t>(c.height));
    } else {
      EXPECT_THROW(decode_png(bytes.data(), bytes.size()), base::construct_exception_t);
    }
  }
  // The pixel limit matters only while two sides at their limit exceed it. The product is taken in
  // 64 bits so that it can't wrap.
  static_assert(std::uint64_t{max_png_side} * max_png_side > max_png_pixels);
}

TEST(PngImage, FilesNeverOverwriteWhenExclusive) {
  base::test::temp_dir_t dir;
  const std::string path = dir / "shot.png";
  write_png(red_and_blue(format_bgrx), path, true);
  const image_t back = read_png(path);
  EXPECT_EQ(back.width(), 3);
  EXPECT_EQ(back.pixel(1, 0)[0], 255);  // blue
  // The file now exists, so the exclusive write must throw; the next write, without the flag,
  // replaces it.
  EXPECT_THROW(write_png(red_and_blue(format_bgrx), path, true), base::construct_exception_t);
  write_png(red_and_blue(format_rgbx), path);
  try {
    read_png("");
    ADD_FAILURE();
  } catch (const base::exception_t& e) {
    EXPECT_EQ(std::string(e.what()), "png_image: Could not create image.");
  }
  // Three separate failures follow: a file that is no PNG, a file that isn't there, and a target
  // whose directory doesn't exist.
  std::ofstream(dir / "not.png") << "plain text";
  EXPECT_THROW(read_png(dir / "not.png"), base::construct_exception_t);
  EXPECT_THROW(read_png(dir / "missing.png"), base::construct_exception_t);
  EXPECT_THROW(write_png(red_and_blue(format_bgrx), dir / "no/such/dir.png"),
               base::construct_exception_t);
}

TEST(PngImage, StretchGivesExactlyTheAskedSize) {
  image_t screen(1920, 1080, format_rgbx);
  for (std::int32_t y = 0; y < 1080; ++y) {
    for (std::int32_t x = 0; x < 1920; ++x) {
      std::uint8_t* p = screen.pixel(x, y);
      p[0] = x < 960 ? 255 : 0;  // red left half
      p[1] = y < 540 ? 0 : 255;  // green lower half
      p[2] = 0;
      p[3] = 0;
    }
  }
  const image_t small = stretched(screen, 420, 300);
  EXPECT_EQ(small.width(), 420);
  EXPECT_EQ(small.height(), 300);
  // The result is in blue, green, red order although the source has red first, so red is looked
  // for at index 2.
  EXPECT_EQ(small.pixel(0, 0)[2], 255);
  EXPECT_EQ(small.pixel(0, 0)[1], 0);
  EXPECT_EQ(small.pixel(419, 299)[2], 0);
  EXPECT_EQ(small.pixel(419, 299)[1], 255);
  // A width of zero gives a picture without pixels, not an exception.
  EXPECT_FALSE(stretched(screen, 0, 300).has_pixels());
}

TEST(PngImage, ResourceVariantsAndTheCache) {
  image_t one(1, 1, format_bgrx);
  std::memset(one.bits(), 0, 4);
  image_t two(2, 2, format_bgrx);
  std::memset(two.bits(), 0, 16);
  const base::auto_blob_t normal = encode_png(one);
  const base::auto_blob_t retina = encode_png(two);
  const png_resource_t single{{{normal.data(), normal.size()}}};
  const png_resource_t both{{{normal.data(), normal.size()}, {retina.data(), retina.size()}}};
  // With one variant only, a request for high resolution falls back to the normal one.
  EXPECT_EQ(resource_image(single, true).width(), 1);
  EXPECT_EQ(resource_image(both, false).width(), 1);
  EXPECT_EQ(resource_image(both, true).width(), 2);
  // The setting makes even a plain request pick the larger variant. It is put back so that later
  // tests see the default.
  set_high_resolution(true);
  EXPECT_EQ(resource_image(both, false).width(), 2);
  set_high_resolution(false);

  image_cache_t cache;
  EXPECT_EQ(cache.get(both, false).width(), 1);
  // The cache answers with the picture it already holds for this resource, so the flag of the
  // second request has no effect.
  EXPECT_EQ(cache.get(both, true).width(), 1);
  // Eight bytes are just the PNG signature. The cache turns the failed decode into a picture
  // without pixels.
  const png_resource_t broken{{{retina.data(), 8}}};
  EXPECT_FALSE(cache.get(broken, false).has_pixels());
}

}  // namespace
}  // namespace imaging
