#pragma once
// Per-pixel forms of the colour kernels, shared by the portable build and the
// MMX-formula build (both compiled with the baseline flags; never include this
// from a translation unit built with wider instruction sets, or the linker may
// keep that unit's copy of a template for everyone).
//
// Arithmetic follows the vector builds' 16-bit lanes: products keep their low
// 16 bits, shifts of 16 or more give 0 and restored values wrap like a lane,
// so every build computes the same values for any input, the documented
// rounding differences aside.

#include <cstdint>
#include <cstring>

namespace imaging::scalar {

struct rgb_t {
  int r;
  int g;
  int b;
};

inline int widen5(unsigned v) { return static_cast<int>((v << 3) | (v >> 2)); }
inline int widen6(unsigned v) { return static_cast<int>((v << 2) | (v >> 4)); }

template <int format>
rgb_t load_pixel(const void* row, std::uint32_t i) {
  const auto* bytes = static_cast<const std::uint8_t*>(row);
  if constexpr (format == 1) {
    const std::uint8_t* p = bytes + 4 * i;
    return {p[2], p[1], p[0]};
  } else if constexpr (format == 2) {
    const std::uint8_t* p = bytes + 4 * i;
    return {p[0], p[1], p[2]};
  } else {
    std::uint16_t w;
    std::memcpy(&w, bytes + 2 * i, 2);
    if constexpr (format == 4) {
      return {widen5((w >> 10) & 0x1F), widen5((w >> 5) & 0x1F), widen5(w & 0x1F)};
    } else {
      static_assert(format == 5);
      return {widen5(w >> 11), widen6((w >> 5) & 0x3F), widen5(w & 0x1F)};
    }
  }
}

inline int clamp_byte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Writes one pixel; values are clamped here. The fourth byte of the 32-bit
// formats is left as it was unless zero_fourth.
template <int format, bool zero_fourth>
void store_pixel(void* row, std::uint32_t i, int r, int g, int b) {
  r = clamp_byte(r);
  g = clamp_byte(g);
  b = clamp_byte(b);
  auto* bytes = static_cast<std::uint8_t*>(row);
  if constexpr (format == 1 || format == 2) {
    std::uint8_t* p = bytes + 4 * i;
    p[0] = static_cast<std::uint8_t>(format == 1 ? b : r);
    p[1] = static_cast<std::uint8_t>(g);
    p[2] = static_cast<std::uint8_t>(format == 1 ? r : b);
    if constexpr (zero_fourth) p[3] = 0;
  } else {
    std::uint16_t w;
    if constexpr (format == 4) {
      w = static_cast<std::uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
      static_assert(format == 5);
      w = static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }
    std::memcpy(bytes + 2 * i, &w, 2);
  }
}

// A lane's logical shift: counts of 16 or more clear it.
inline unsigned shift_lane(unsigned v, std::uint64_t s) { return s > 15 ? 0 : v >> s; }
// A 32-bit lane's logical shift.
inline unsigned shift_wide(unsigned v, std::uint64_t s) { return s > 31 ? 0 : v >> s; }
inline int wrap16(int v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
inline int saturate16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// (factor * code) >> s in a 16-bit lane, the factor being the multiplier's low 16 bits.
inline unsigned restore(unsigned code, std::uint64_t multiplier, std::uint32_t s) {
  unsigned product = (static_cast<unsigned>(multiplier & 0xFFFF) * code) & 0xFFFF;
  return shift_lane(product, s);
}

template <int format>
void forward_444(const void* src, std::uint8_t* y_row, std::uint16_t* cg_row, std::uint16_t* co_row,
                 std::uint32_t luma_shift, std::uint32_t chroma_shift, std::uint32_t n) {
  for (std::uint32_t i = 0; i < 4 * n; ++i) {
    rgb_t p = load_pixel<format>(src, i);
    int co = p.r - p.b;
    int t = p.b + (co >> 1);
    int cg = p.g - t;
    int y = t + (cg >> 1);
    y_row[i] = static_cast<std::uint8_t>(shift_lane(static_cast<unsigned>(y), luma_shift));
    cg_row[i] =
        static_cast<std::uint16_t>(shift_lane(static_cast<unsigned>(cg + 255), chroma_shift));
    co_row[i] =
        static_cast<std::uint16_t>(shift_lane(static_cast<unsigned>(co + 255), chroma_shift));
  }
}

// How the 4:2:0 Cg of a block is summed: the portable build halves the R + B
// of each pixel column once, the vector builds add the four per-pixel values.
enum class cg_sum_t { per_column, per_pixel };

template <int format, cg_sum_t cg_sum>
void forward_420(const void* src0, const void* src1, std::uint8_t* y_row0, std::uint8_t* y_row1,
                 std::uint16_t* cg_row, std::uint16_t* co_row, std::uint32_t luma_shift,
                 std::uint32_t chroma_shift, std::uint32_t n) {
  const std::uint64_t luma_drop = luma_shift + std::uint64_t{1};
  const std::uint64_t chroma_drop = chroma_shift + std::uint64_t{2};
  for (std::uint32_t k = 0; k < 2 * n; ++k) {
    rgb_t px[4] = {load_pixel<format>(src0, 2 * k), load_pixel<format>(src0, 2 * k + 1),
                   load_pixel<format>(src1, 2 * k), load_pixel<format>(src1, 2 * k + 1)};
    std::uint8_t* luma[4] = {y_row0 + 2 * k, y_row0 + 2 * k + 1, y_row1 + 2 * k,
                             y_row1 + 2 * k + 1};
    int sum_g = 0, sum_co = 0, sum_cg = 0;
    for (int j = 0; j < 4; ++j) {
      const rgb_t& p = px[j];
      *luma[j] = static_cast<std::uint8_t>(
          shift_lane(static_cast<unsigned>(p.g + ((p.r + p.b) >> 1)), luma_drop));
      sum_g += p.g;
      sum_co += p.r - p.b;
      sum_cg += p.g - ((p.r + p.b) >> 1);
    }
    if constexpr (cg_sum == cg_sum_t::per_column) {
      // px[0] and px[2] form the left column, px[1] and px[3] the right one.
      sum_cg = sum_g - ((px[0].r + px[0].b + px[2].r + px[2].b) >> 1) -
               ((px[1].r + px[1].b + px[3].r + px[3].b) >> 1);
    }
    cg_row[k] =
        static_cast<std::uint16_t>(shift_wide(static_cast<unsigned>(sum_cg + 1024), chroma_drop));
    co_row[k] =
        static_cast<std::uint16_t>(shift_wide(static_cast<unsigned>(sum_co + 1024), chroma_drop));
  }
}

template <int format, bool zero_fourth>
void inverse_444(const std::uint8_t* y_row, const std::uint16_t* cg_row,
                 const std::uint16_t* co_row, void* dst, std::uint32_t luma_restore_shift,
                 std::uint32_t chroma_restore_shift, std::uint64_t luma_restore_multiplier,
                 std::uint64_t chroma_restore_multiplier, std::uint32_t n) {
  for (std::uint32_t i = 0; i < 4 * n; ++i) {
    int y =
        wrap16(static_cast<int>(restore(y_row[i], luma_restore_multiplier, luma_restore_shift)));
    int cg = wrap16(
        static_cast<int>(restore(cg_row[i], chroma_restore_multiplier, chroma_restore_shift)) -
        255);
    int co = wrap16(
        static_cast<int>(restore(co_row[i], chroma_restore_multiplier, chroma_restore_shift)) -
        255);
    int t = wrap16(y - (cg >> 1));
    int g = wrap16(cg + t);
    int b = wrap16(t - (co >> 1));
    int r = wrap16(b + co);
    store_pixel<format, zero_fourth>(dst, i, r, g, b);
  }
}

// The inverse of a 4:2:0 pixel: the portable and wider builds add the halved
// chroma to luma; the MMX build undoes the lifting steps.
enum class inverse_420_form_t { halves, lifting };

template <int format, inverse_420_form_t form, bool zero_fourth>
void inverse_420(const std::uint8_t* y_row0, const std::uint8_t* y_row1,
                 const std::uint16_t* cg_row, const std::uint16_t* co_row, void* dst0, void* dst1,
                 std::uint32_t luma_restore_shift, std::uint32_t chroma_restore_shift,
                 std::uint64_t luma_restore_multiplier, std::uint64_t chroma_restore_multiplier,
                 std::uint32_t n) {
  for (std::uint32_t k = 0; k < 2 * n; ++k) {
    int cg = saturate16(wrap16(static_cast<int>(
                            restore(cg_row[k], chroma_restore_multiplier, chroma_restore_shift))) -
                        256);
    int co = saturate16(wrap16(static_cast<int>(
                            restore(co_row[k], chroma_restore_multiplier, chroma_restore_shift))) -
                        256);
    for (int j = 0; j < 4; ++j) {
      const std::uint32_t i = 2 * k + (j & 1);
      const std::uint8_t* luma = j < 2 ? y_row0 : y_row1;
      void* dst = j < 2 ? dst0 : dst1;
      int y =
          wrap16(static_cast<int>(restore(luma[i], luma_restore_multiplier, luma_restore_shift)));
      int r, g, b;
      if constexpr (form == inverse_420_form_t::halves) {
        int base = wrap16(y - (cg >> 1));
        g = wrap16(y + (cg >> 1));
        b = wrap16(base - (co >> 1));
        r = wrap16(base + (co >> 1));
      } else {
        int t = wrap16(y - (cg >> 1));
        g = wrap16(cg + t);
        b = wrap16(t - (co >> 1));
        r = wrap16(b + co);
      }
      store_pixel<format, zero_fourth>(dst, i, r, g, b);
    }
  }
}

}  // namespace imaging::scalar

// Kernels of the colour-kernel shapes over the forms above.
#define KORVANE_SCALAR_FORWARD_420(name, format, cg_sum)                                           \
  void name(const void* s0, const void* s1, std::uint8_t* y0, std::uint8_t* y1, std::uint16_t* cg, \
            std::uint16_t* co, std::uint32_t ls, std::uint32_t cs, std::uint32_t n) {              \
    ::imaging::scalar::forward_420<format, ::imaging::scalar::cg_sum_t::cg_sum>(                   \
        s0, s1, y0, y1, cg, co, ls, cs, n);                                                        \
  }
#define KORVANE_SCALAR_INVERSE_420(name, format, form, zero_fourth)                          \
  void name(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint16_t* cg,         \
            const std::uint16_t* co, void* d0, void* d1, std::uint32_t sy, std::uint32_t sc, \
            std::uint64_t my, std::uint64_t mc, std::uint32_t n) {                           \
    ::imaging::scalar::inverse_420<format, ::imaging::scalar::inverse_420_form_t::form,      \
                                   zero_fourth>(y0, y1, cg, co, d0, d1, sy, sc, my, mc, n);  \
  }
#define KORVANE_SCALAR_FORWARD_444(name, format)                                  \
  void name(const void* s, std::uint8_t* y, std::uint16_t* cg, std::uint16_t* co, \
            std::uint32_t ls, std::uint32_t cs, std::uint32_t n) {                \
    ::imaging::scalar::forward_444<format>(s, y, cg, co, ls, cs, n);              \
  }
#define KORVANE_SCALAR_INVERSE_444(name, format, zero_fourth)                                 \
  void name(const std::uint8_t* y, const std::uint16_t* cg, const std::uint16_t* co, void* d, \
            std::uint32_t sy, std::uint32_t sc, std::uint64_t my, std::uint64_t mc,           \
            std::uint32_t n) {                                                                \
    ::imaging::scalar::inverse_444<format, zero_fourth>(y, cg, co, d, sy, sc, my, mc, n);     \
  }
