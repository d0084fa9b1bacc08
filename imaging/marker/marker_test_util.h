#pragma once
// Paints hidden-text markers into pixel buffers for the reader's tests and
// fuzz seeds: kind 0 (payload bytes are the text less 32, then its CRC).

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/marker/pixel_marker_reader.h"

namespace imaging::test {

class marker_canvas_t {
 public:
  // Formats 1 (B, G, R, X), 2 (R, G, B, X) and 3 (B, G, R), filled grey.
  marker_canvas_t(std::int32_t width, std::int32_t height, std::int32_t format)
      : width_(width),
        height_(height),
        format_(format),
        bpp_(format == 3 ? 3 : 4),
        bytes_(static_cast<std::size_t>(width) * height * bpp_, 0x60) {}

  void set(std::int32_t x, std::int32_t y, int r, int g, int b) {
    std::uint8_t* p = bytes_.data() + (static_cast<std::size_t>(y) * width_ + x) * bpp_;
    const bool rgb_order = format_ == 2;
    p[rgb_order ? 0 : 2] = static_cast<std::uint8_t>(r);
    p[1] = static_cast<std::uint8_t>(g);
    p[rgb_order ? 2 : 0] = static_cast<std::uint8_t>(b);
  }

  // A kind-0 marker with top-left (x, y0), payload pixels `per_row` a row.
  void paint_text(std::int32_t x, std::int32_t y0, const std::string& text, int per_row = 4) {
    std::vector<std::uint8_t> payload;
    for (char ch : text) payload.push_back(static_cast<std::uint8_t>(ch - 32));
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    const std::uint16_t crc = crc16_aug_ccitt(plain.data(), plain.size());
    payload.push_back(static_cast<std::uint8_t>(crc >> 8));
    payload.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    paint(x, y0, 0, payload, per_row);
  }

  // Any kind and payload bytes as they are stored; gap 0.
  void paint(std::int32_t x, std::int32_t y0, int kind, const std::vector<std::uint8_t>& payload,
             int per_row) {
    constexpr int g0 = 128, b0 = 128;
    const int size = static_cast<int>(payload.size());
    const int width_field = 3 + per_row;
    const int pixels = (size + 2) / 3;
    // Eight rows at least, so that exactly one of every eighth rows crosses the
    // anchor column of a short marker (a taller one is met, and read, again).
    const int rows = std::max(8, (pixels + per_row - 1) / per_row);
    const int check = kind + width_field;
    // Per header row r: the green and blue differences of column x + 2.
    const int g[6] = {kind,        (width_field >> 8) & 0xFF, width_field & 0xF, (check >> 8) & 0xF,
                      check & 0xF, (size >> 4) & 0xF};
    const int b[6] = {0,
                      (width_field >> 4) & 0xF,
                      (check >> 12) & 0xF,
                      (check >> 4) & 0xF,
                      (size >> 8) & 0xFF,
                      size & 0xF};
    for (int r = 0; r < rows; ++r) {
      set(x, y0 + r, 100 + r, g0, b0);
      set(x + 1, y0 + r, 85 + r, g0, b0);
      set(x + 2, y0 + r, 100, r < 6 ? g0 - g[r] : 0, r < 6 ? b0 - b[r] : 0);
    }
    for (int n = 0; n < pixels; ++n) {
      int channel[3] = {0, 0, 0};
      for (int k = 0; k < 3 && 3 * n + k < size; ++k) channel[k] = payload[3 * n + k];
      set(x + 3 + n % per_row, y0 + n / per_row, channel[0], channel[1], channel[2]);
    }
  }

  marker_image_t image() const { return {bytes_.data(), width_, height_, width_ * bpp_, format_}; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::int32_t width_, height_, format_, bpp_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace imaging::test
