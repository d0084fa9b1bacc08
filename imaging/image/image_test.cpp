#include "imaging/image/image.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <vector>

#include "base/error/exception.h"

namespace imaging {
namespace {

void paint(const image_t& image, std::uint8_t seed) {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int64_t i = 0; i < image.row_bytes(); ++i) {
      image.pixel(0, y)[i] = static_cast<std::uint8_t>(seed + y * 7 + i);
    }
  }
}

TEST(Image, CopiesShareThePixels) {
  image_t a(8, 4, format_bgrx);
  EXPECT_EQ(a.stride(), 32);
  image_t b = a;
  a.bits()[5] = 42;
  EXPECT_EQ(b.bits()[5], 42);
  a = image_t();
  EXPECT_FALSE(a.has_pixels());
  EXPECT_EQ(b.bits()[5], 42);
}

TEST(Image, StorageDecidesHasPixels) {
  struct case_t {
    std::int32_t width, height;
    pixel_format_t format;
    std::int32_t stride;
  };
  for (const case_t c :
       {case_t{0, 0, 1, 0}, case_t{10, 10, 9, 0}, case_t{3, 2, 3, 9}, case_t{5, 1, 5, 10}}) {
    const image_t image(c.width, c.height, c.format);
    EXPECT_TRUE(image.has_pixels());
    EXPECT_EQ(image.stride(), c.stride);
  }
  std::vector<std::uint8_t> memory(64, 7);
  {
    const image_t view({4, 2, format_bgrx, 32}, memory.data());
    EXPECT_TRUE(view.has_pixels());
    EXPECT_EQ(view.bits(), memory.data());
  }
  EXPECT_EQ(memory[0], 7);
  EXPECT_THROW(image_t(-1, 4, format_bgrx), base::invalid_argument_exception_t);
  EXPECT_THROW(image_t(70000, 70000, format_bgrx), base::out_of_memory_exception_t);
}

TEST(Image, BottomUpOffsetsAreSigned) {
  std::vector<std::uint8_t> memory(4 * 4 * 3);
  // Row 0 is the last row in memory.
  const image_t view({4, 3, format_bgrx, -16}, memory.data() + 32);
  EXPECT_EQ(view.pixel_offset(1, 2), -28);
  EXPECT_EQ(view.pixel(0, 2), memory.data());
  image_t copy(4, 3, format_bgrx);
  paint(copy, 1);
  image_t(view).copy_pixels_from(copy);
  EXPECT_EQ(std::memcmp(memory.data(), copy.pixel(0, 2), 16), 0);
  EXPECT_EQ(view.checksum(), copy.checksum());
}

TEST(Image, CopyRectCopiesOnlyTheRectangleInsideBothImages) {
  image_t source(20, 10, format_bgrx);
  paint(source, 3);
  struct case_t {
    base::rect_t rect;
    base::point_t to;
    std::int32_t rows;  // rows expected to arrive
  };
  for (const case_t c : {case_t{{2, 3, 6, 7}, {10, 1}, 4}, case_t{{2, 3, 6, 3}, {0, 0}, 0},
                         case_t{{15, 5, 40, 40}, {0, 5}, 5}, case_t{{0, 0, 5, 5}, {-2, 8}, 2}}) {
    image_t target(12, 10, format_bgrx);
    std::memset(target.bits(), 0, 120 * 4);
    target.copy_rect_from(source, c.rect, c.to);
    std::int32_t rows = 0;
    for (std::int32_t y = 0; y < 10; ++y) {
      bool any = false;
      for (std::int32_t i = 0; i < 48; ++i) any = any || target.pixel(0, y)[i] != 0;
      rows += any ? 1 : 0;
    }
    EXPECT_EQ(rows, c.rows) << c.rect.left << "," << c.rect.top;
  }
  image_t target(20, 10, format_bgrx);
  target.copy_rect_from(source, {2, 3, 6, 7});
  EXPECT_EQ(std::memcmp(target.pixel(2, 4), source.pixel(2, 4), 16), 0);
  image_t other_format(20, 10, format_rgbx);
  std::memset(other_format.bits(), 0, 800);
  other_format.copy_rect_from(source, {0, 0, 20, 10});
  EXPECT_EQ(other_format.bits()[0], 0);
}

TEST(Image, CopyTilesCopiesMarkedTilesAndThePartialColumn) {
  image_t source(40, 20, format_bgrx);
  paint(source, 9);
  image_t target(40, 20, format_bgrx);
  std::memset(target.bits(), 0, 40 * 20 * 4);
  tile_map_t tiles(40, 20);
  tiles.row(0)[2] = 0xFF;  // the third, partial column
  tiles.row(1)[0] = 1;
  target.copy_tiles_from(source, tiles);
  for (std::int32_t y = 0; y < 20; ++y) {
    for (std::int32_t x = 0; x < 40; ++x) {
      const bool marked = (y < 16 && x >= 32) || (y >= 16 && x < 16);
      EXPECT_EQ(std::memcmp(target.pixel(x, y), source.pixel(x, y), 4) == 0, marked)
          << x << "," << y;
    }
  }
  // An offset into a larger source.
  image_t big(80, 40, format_bgrx);
  paint(big, 5);
  tiles.set_all();
  target.copy_tiles_from(big, tiles, {8, 4});
  EXPECT_EQ(std::memcmp(target.pixel(0, 0), big.pixel(8, 4), 160), 0);
  // A source that does not cover the area copies nothing.
  image_t small(20, 20, format_bgrx);
  paint(small, 77);
  target.copy_tiles_from(small, tiles);
  EXPECT_EQ(std::memcmp(target.pixel(0, 0), big.pixel(8, 4), 160), 0);
}

TEST(Image, ChecksumIgnoresRowPadding) {
  std::vector<std::uint8_t> memory(3 * 64, 1);
  const image_t view({10, 3, format_bgrx, 64}, memory.data());
  const std::uint32_t before = view.checksum();
  for (int y = 0; y < 3; ++y) memory[y * 64 + 50] = 99;
  EXPECT_EQ(view.checksum(), before);
  std::vector<std::uint8_t> packed(120, 1);
  EXPECT_EQ(before, XXH32(packed.data(), packed.size(), 19));
  memory[0] = 2;
  EXPECT_NE(view.checksum(), before);
}

TEST(ImageFactory, CreatesImagesOfTheSize) {
  int application = 0;
  const image_factory_t factory(&application);
  EXPECT_EQ(factory.application(), &application);
  const auto image = factory.create(7, 3, format_rgb565);
  EXPECT_EQ(image->stride(), 14);
  EXPECT_TRUE(image->has_pixels());
}

}  // namespace
}  // namespace imaging
