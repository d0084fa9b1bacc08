#pragma once
// Pixel format codes of pictures: 1 blue-green-red-x bytes, 2 red-green-blue-x
// bytes, 3 blue-green-red bytes, 4 16-bit x555 words, 5 16-bit 565 words.
// Every other code has 0 bytes per pixel. Captured screen frames are code 1.

#include <cstdint>

namespace imaging {

using pixel_format_t = std::int32_t;

inline constexpr pixel_format_t format_bgrx = 1;
inline constexpr pixel_format_t format_rgbx = 2;
inline constexpr pixel_format_t format_bgr = 3;
inline constexpr pixel_format_t format_rgb555 = 4;
inline constexpr pixel_format_t format_rgb565 = 5;

inline constexpr std::int32_t bytes_per_pixel(pixel_format_t format) {
  switch (format) {
    case 1:
    case 2:
      return 4;
    case 3:
      return 3;
    case 4:
    case 5:
      return 2;
    default:
      return 0;
  }
}

// The name log lines give a format: "X8R8G8B8", "X8B8G8R8", "R8G8B8",
// "X1R5G5B5", "R5G6B5" for 1..5, "undefined" otherwise.
inline constexpr const char* pixel_format_name(pixel_format_t format) {
  switch (format) {
    case 1:
      return "X8R8G8B8";
    case 2:
      return "X8B8G8R8";
    case 3:
      return "R8G8B8";
    case 4:
      return "X1R5G5B5";
    case 5:
      return "R5G6B5";
    default:
      return "undefined";
  }
}

// The XXH32 seed of tile hashes and image checksums.
inline constexpr std::uint32_t image_hash_seed = 19;

// Bytes of one row of a 16-pixel tile.
inline constexpr std::int64_t tile_row_bytes(pixel_format_t format) {
  return 16 * std::int64_t{bytes_per_pixel(format)};
}

}  // namespace imaging
