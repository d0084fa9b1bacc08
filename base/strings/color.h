#pragma once
// Colour of settings and user-interface elements: four 8-bit components,
// convertible to a packed ARGB word, to floats for drawing and to the
// "#RRGGBBAA" text of the settings files.

#include <cstdint>

#include "base/strings/string.h"

namespace base {

struct color_t {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;  // 255 is opaque

  constexpr color_t() = default;
  constexpr color_t(uint8_t r, uint8_t g, uint8_t b, uint8_t a) : r(r), g(g), b(b), a(a) {}
  // Alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
  constexpr explicit color_t(uint32_t argb)
      : r(static_cast<uint8_t>(argb >> 16)),
        g(static_cast<uint8_t>(argb >> 8)),
        b(static_cast<uint8_t>(argb)),
        a(static_cast<uint8_t>(argb >> 24)) {}

  constexpr uint32_t to_argb() const {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
           static_cast<uint32_t>(g) << 8 | b;
  }

  float red_f() const { return static_cast<float>(r / 255.0); }
  float green_f() const { return static_cast<float>(g / 255.0); }
  float blue_f() const { return static_cast<float>(b / 255.0); }
  float alpha_f() const { return static_cast<float>(a / 255.0); }

  void set_alpha(uint8_t alpha) { a = alpha; }

  static constexpr uint32_t grey_argb(uint8_t level, uint8_t alpha) {
    return static_cast<uint32_t>(alpha) << 24 | static_cast<uint32_t>(level) << 16 |
           static_cast<uint32_t>(level) << 8 | level;
  }

  // White, fully transparent.
  static const color_t none;

  // "#RRGGBBAA", upper-case hexadecimal.
  string_t to_string() const;
  // "#RRGGBB" (opaque) or "#RRGGBBAA", only the eight characters after
  // the hash sign looked at; anything else throws
  // base::strconv_exception_t for the type name "color_t".
  static color_t parse(const string_t& text);
  // The same without throwing; `out` is untouched on failure.
  static bool try_parse(const string_t& text, color_t& out);

  friend constexpr bool operator==(const color_t& x, const color_t& y) {
    return x.to_argb() == y.to_argb();
  }
};

inline constexpr color_t color_t::none{255, 255, 255, 0};

}  // namespace base
