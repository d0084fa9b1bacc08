#pragma once
// The test picture of the multi-machine tests, as one pixel at a time: a
// gradient band, a checkerboard band whose phase is the seed's parity (so
// two seeds of other parity look like a one-square shift) and a band of
// dark specks that the seed barely touches.

#include <cstdint>

namespace imaging::test {

// 0xRRGGBB of the picture of `seed` at (x, y) on a w x h screen.
inline std::uint32_t test_picture_rgb(int x, int y, int w, int h, std::uint32_t seed) {
  if (y < h / 3) {
    return static_cast<std::uint32_t>((x * 255 / w) << 16 | (y * 255 / (h / 3)) << 8 |
                                      ((seed * 37) & 0xff));
  }
  if (y < 2 * h / 3) return ((x / 8 + y / 8 + seed) % 2) != 0 ? 0xffffff : 0x102030;
  const std::uint32_t v = (static_cast<std::uint32_t>(x) * 2654435761u ^
                           static_cast<std::uint32_t>(y) * 40503u ^ seed) >>
                          7;
  return (v % 5 == 0) ? 0x000000 : 0xf0f0e0;  // dark specks on paper, as glyphs are
}

}  // namespace imaging::test
