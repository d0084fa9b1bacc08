// The SSE2 tier: 8 pixels per step in 16-bit lanes, a last odd group of 4
// pixels in the low half of the registers. Built with -msse2; every helper
// has internal linkage so no copy of it can stand in for another unit's.

#include <emmintrin.h>

#include <cstring>

#include "imaging/kernels/kernel_tiers.h"

namespace imaging::sse2 {

namespace {

// Every pointer step below derives from this, and it must agree with the bytes load_pixels and
// store_pixels touch per pixel.
constexpr std::uint32_t pixel_bytes(int format) { return format == 1 || format == 2 ? 4 : 2; }

// Pixels split by channel, one per 16-bit lane. Loaded values are 0 to 255, which leaves room for
// signed differences; restored values may lie outside that range until store_pixels clamps them.
struct rgb16_t {
  __m128i r;
  __m128i g;
  __m128i b;
};

// Repeats the top bits in the low ones so that full scale stays full scale: 31 becomes 248 | 7 =
// 255 and 16 becomes 128 | 4 = 132. The lane must hold 5 bits only, or higher bits would leak into
// the result.
inline __m128i widen5(__m128i v) {
  return _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2));
}
// The same for 6 bits: 63 becomes 252 | 3 = 255, and 32 becomes 128 | 2 = 130.
inline __m128i widen6(__m128i v) {
  return _mm_or_si128(_mm_slli_epi16(v, 2), _mm_srli_epi16(v, 4));
}

// Channel `byte` of four 32-bit pixels in each of lo and hi, as eight 16-bit lanes.
inline __m128i channel(__m128i lo, __m128i hi, int byte) {
  const __m128i mask = _mm_set1_epi32(0xFF);
  __m128i shift = _mm_cvtsi32_si128(8 * byte);
  // The signed pack cannot saturate, since the mask leaves at most 255 in each 32-bit lane. Pixels
  // of lo land in lanes 0 to 3, those of hi in lanes 4 to 7.
  return _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(lo, shift), mask),
                         _mm_and_si128(_mm_srl_epi32(hi, shift), mask));
}

// Eight pixels, or four in the low lanes (the rest zero) when `four`.
template <int format, bool four>
inline rgb16_t load_pixels(const std::uint8_t* p) {
  if constexpr (format == 1 || format == 2) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // With four set, the second 16 bytes are not read, so the last group never reaches past its
    // own four pixels.
    __m128i hi =
        four ? _mm_setzero_si128() : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i c0 = channel(lo, hi, 0), c1 = channel(lo, hi, 1), c2 = channel(lo, hi, 2);
    // Format 1 keeps blue in byte 0 and red in byte 2; format 2 is the reverse.
    return format == 1 ? rgb16_t{c2, c1, c0} : rgb16_t{c0, c1, c2};
  } else {
    __m128i w = four ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))
                     : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m5 = _mm_set1_epi16(0x1F);
    __m128i b = widen5(_mm_and_si128(w, m5));
    if constexpr (format == 4) {
      // Bit 15 belongs to no channel in this format, so red needs the mask even after the shift.
      return {widen5(_mm_and_si128(_mm_srli_epi16(w, 10), m5)),
              widen5(_mm_and_si128(_mm_srli_epi16(w, 5), m5)), b};
    } else {
      // The logical shift by 11 leaves just the top five bits, so red needs no mask; green has six
      // bits and its own mask.
      return {widen5(_mm_srli_epi16(w, 11)),
              widen6(_mm_and_si128(_mm_srli_epi16(w, 5), _mm_set1_epi16(0x3F))), b};
    }
  }
}

// Clamps and packs eight (or four) pixels; the fourth byte of 32-bit pixels becomes 0.
template <int format, bool four>
inline void store_pixels(std::uint8_t* d, __m128i r, __m128i g, __m128i b) {
  if constexpr (format == 1 || format == 2) {
    __m128i low = format == 1 ? b : r;
    __m128i third = format == 1 ? r : b;
    // The unsigned pack does the clamping: negative lanes become 0 and lanes above 255 become 255.
    // Bytes 0 to 7 hold the first channel in memory, bytes 8 to 15 the third.
    __m128i lt = _mm_packus_epi16(low, third);
    __m128i g0 = _mm_packus_epi16(g, _mm_setzero_si128());
    __m128i pairs = _mm_unpacklo_epi8(lt, g0);  // low, green
    __m128i tops = _mm_unpackhi_epi8(lt, g0);   // third, 0
    // Interleaving the 16-bit pairs yields first, green, third, 0 for each pixel; the low half is
    // pixels 0 to 3 and the high half pixels 4 to 7.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(pairs, tops));
    if constexpr (!four)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(pairs, tops));
  } else {
    // No byte pack happens on this path, so the clamp is explicit and must precede the shifts. A
    // lane of -1 is 0xFFFF and would otherwise spill ones into the neighbouring fields.
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    r = _mm_min_epi16(_mm_max_epi16(r, zero), top);
    g = _mm_min_epi16(_mm_max_epi16(g, zero), top);
    b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
    __m128i w;
    if constexpr (format == 4) {
      // Drops the low three bits of each channel and places the rest: r = 255, g = 0, b = 8 gives
      // 31 << 10 | 0 | 1 = 31745.
      w = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 10),
                                    _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
                       _mm_srli_epi16(b, 3));
    } else {
      w = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), 11),
                                    _mm_slli_epi16(_mm_srli_epi16(g, 2), 5)),
                       _mm_srli_epi16(b, 3));
    }
    if constexpr (four) {
      // Four 16-bit pixels are 8 bytes; a full store would overwrite what follows the group.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), w);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w);
    }
  }
}

// Writes exactly 4 bytes, and memcpy lets d have any alignment.
inline void store32(void* d, __m128i v) {
  int x = _mm_cvtsi128_si32(v);
  std::memcpy(d, &x, 4);
}

// A shift count; counts past the lane width clear the lane.
inline __m128i count(std::uint64_t s) { return _mm_cvtsi64_si128(static_cast<long long>(s)); }
// Only the low 16 bits of the multiplier count, the same as in the scalar restore.
inline __m128i factor(std::uint64_t multiplier) {
  return _mm_set1_epi16(static_cast<short>(multiplier & 0xFFFF));
}

// Lifting steps on 8 or 4 pixels. For r = 200, g = 100, b = 50: co = 150, t = 50 + 75 = 125, cg =
// -25 and y = 125 - 13 = 112. inverse_444_step runs the same steps backwards, so a change here
// needs its mirror there.
template <int format, bool four>
inline void forward_444_step(const std::uint8_t* src, std::uint8_t* y_row, std::uint16_t* cg_row,
                             std::uint16_t* co_row, __m128i ls, __m128i cs) {
  rgb16_t p = load_pixels<format, four>(src);
  __m128i co = _mm_sub_epi16(p.r, p.b);
  // The arithmetic shift rounds down for negative differences too (-3 becomes -2). The inverse
  // subtracts the same rounded half, which is why no rounding error remains when the shifts drop
  // nothing.
  __m128i t = _mm_add_epi16(p.b, _mm_srai_epi16(co, 1));
  __m128i cg = _mm_sub_epi16(p.g, t);
  __m128i y = _mm_srl_epi16(_mm_add_epi16(t, _mm_srai_epi16(cg, 1)), ls);
  // cg and co lie in -255 to 255, so the bias makes them 0 to 510; the logical shift below needs a
  // non-negative lane.
  const __m128i bias = _mm_set1_epi16(255);
  __m128i cgv = _mm_srl_epi16(_mm_add_epi16(cg, bias), cs);
  __m128i cov = _mm_srl_epi16(_mm_add_epi16(co, bias), cs);
  __m128i y8 = _mm_packus_epi16(y, y);
  // Four pixels fill 4 luma bytes and 8 bytes in each chroma row; the padding lanes are not
  // written.
  if constexpr (four) {
    store32(y_row, y8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cg_row), cgv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(co_row), cov);
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y_row), y8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cg_row), cgv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(co_row), cov);
  }
}

// n counts groups of four pixels. Groups go in pairs, and an odd last one takes the narrow step: n
// = 5 runs wide steps at g = 0 and 2, then a narrow one at g = 4. With n = 0 nothing is touched.
template <int format>
void forward_444(const void* src, std::uint8_t* y_row, std::uint16_t* cg_row, std::uint16_t* co_row,
                 std::uint32_t luma_shift, std::uint32_t chroma_shift, std::uint32_t n) {
  const auto* s = static_cast<const std::uint8_t*>(src);
  const __m128i ls = count(luma_shift), cs = count(chroma_shift);
  std::uint32_t g = 0;
  for (; g + 2 <= n; g += 2) {
    forward_444_step<format, false>(s + 4 * g * pixel_bytes(format), y_row + 4 * g, cg_row + 4 * g,
                                    co_row + 4 * g, ls, cs);
  }
  if (g < n) {
    forward_444_step<format, true>(s + 4 * g * pixel_bytes(format), y_row + 4 * g, cg_row + 4 * g,
                                   co_row + 4 * g, ls, cs);
  }
}

// Luma of one row and its per-pixel Cg and Co for the block sums.
struct row_terms_t {
  __m128i y;
  __m128i cg;
  __m128i co;
};

// The y term is summed before halving, so it reaches 510 and luma_drop must include one extra bit.
// For r = 200, g = 100, b = 50 the half is 125, y is 225 >> 1 = 112 with a drop of 1, cg is -25
// and co is 150.
inline row_terms_t row_terms(const rgb16_t& p, __m128i luma_drop) {
  __m128i half_rb = _mm_srli_epi16(_mm_add_epi16(p.r, p.b), 1);
  return {_mm_srl_epi16(_mm_add_epi16(p.g, half_rb), luma_drop), _mm_sub_epi16(p.g, half_rb),
          _mm_sub_epi16(p.r, p.b)};
}

// Sums adjacent lanes of two rows' terms into 32-bit block sums, biased and shifted.
inline __m128i block_chroma(__m128i row0, __m128i row1, __m128i chroma_drop) {
  // Multiplying by 1 is a way to add neighbouring signed lanes into 32 bits. A block sum lies in
  // -1020 to 1020, so adding 1024 keeps it positive for the logical shift. Four pixels of cg -25
  // give -100 + 1024 = 924, and a drop of 2 makes that 231, the mean plus 256.
  __m128i sums = _mm_madd_epi16(_mm_add_epi16(row0, row1), _mm_set1_epi16(1));
  return _mm_srl_epi32(_mm_add_epi32(sums, _mm_set1_epi32(1024)), chroma_drop);
}

// Turns two rows of 8 or 4 pixels into luma for both rows and one Cg and Co for each 2 x 2 block.
template <int format, bool four>
inline void forward_420_step(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* y0,
                             std::uint8_t* y1, std::uint16_t* cg_row, std::uint16_t* co_row,
                             __m128i luma_drop, __m128i chroma_drop) {
  row_terms_t a = row_terms(load_pixels<format, four>(s0), luma_drop);
  row_terms_t b = row_terms(load_pixels<format, four>(s1), luma_drop);
  // Biased sums are at most 2044 and the drop is at least 2, so values stay below 512 and the
  // signed pack cannot saturate.
  __m128i chroma = _mm_packs_epi32(block_chroma(a.cg, b.cg, chroma_drop),
                                   block_chroma(a.co, b.co, chroma_drop));  // 4 Cg, 4 Co
  __m128i luma = _mm_packus_epi16(a.y, b.y);
  // Row 0 luma and Cg sit in the low 8 bytes, row 1 luma and Co in the high 8. The narrow step
  // stores 4 bytes of each; the lanes beyond hold results for zero padding and must not be
  // written.
  if constexpr (four) {
    store32(y0, luma);
    store32(y1, _mm_srli_si128(luma, 8));
    store32(cg_row, chroma);
    store32(co_row, _mm_srli_si128(chroma, 8));
  } else {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0), luma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1), _mm_srli_si128(luma, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cg_row), chroma);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(co_row), _mm_srli_si128(chroma, 8));
  }
}

// Each group is four pixels wide and two rows high, so it advances luma by 4 bytes per row but
// chroma by 2 entries. Pairing and the odd last group work as in forward_444.
template <int format>
void forward_420(const void* src0, const void* src1, std::uint8_t* y_row0, std::uint8_t* y_row1,
                 std::uint16_t* cg_row, std::uint16_t* co_row, std::uint32_t luma_shift,
                 std::uint32_t chroma_shift, std::uint32_t n) {
  const auto* s0 = static_cast<const std::uint8_t*>(src0);
  const auto* s1 = static_cast<const std::uint8_t*>(src1);
  // One extra bit halves the doubled luma, two average the four pixels of a block. The sums are
  // 64-bit so that a huge shift cannot wrap to a small one; it clears the lanes instead.
  const __m128i luma_drop = count(luma_shift + std::uint64_t{1}),
                chroma_drop = count(chroma_shift + std::uint64_t{2});
  constexpr std::uint32_t step = 4 * pixel_bytes(format);
  std::uint32_t g = 0;
  for (; g + 2 <= n; g += 2) {
    forward_420_step<format, false>(s0 + g * step, s1 + g * step, y_row0 + 4 * g, y_row1 + 4 * g,
                                    cg_row + 2 * g, co_row + 2 * g, luma_drop, chroma_drop);
  }
  if (g < n) {
    forward_420_step<format, true>(s0 + g * step, s1 + g * step, y_row0 + 4 * g, y_row1 + 4 * g,
                                   cg_row + 2 * g, co_row + 2 * g, luma_drop, chroma_drop);
  }
}

// Restore constants prepared once per call: factors are repeated in all lanes, while shifts are
// single counts in the low 64 bits, as the shift instructions expect.
struct restore_t {
  __m128i luma_factor;
  __m128i luma_shift;
  __m128i chroma_factor;
  __m128i chroma_shift;
};

// The product keeps its low 16 bits before the logical shift. With factor 33 and shift 2, code 31
// gives 1023 >> 2 = 255, while a code of 1986 would wrap from 65538 to 2.
inline __m128i restore(__m128i codes, __m128i f, __m128i s) {
  return _mm_srl_epi16(_mm_mullo_epi16(codes, f), s);
}

// Reads exactly 4 bytes at any alignment and zeroes the rest of the register.
inline __m128i load32(const void* p) {
  int x;
  std::memcpy(&x, p, 4);
  return _mm_cvtsi32_si128(x);
}

// Eight (or four) luma bytes widened to 16-bit lanes.
template <bool four>
inline __m128i load_luma(const std::uint8_t* y) {
  __m128i v = four ? load32(y) : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}

// Undoes forward_444_step in reverse order. From y = 112, cg = -25, co = 150: t = 112 + 13 = 125,
// g = 100, b = 125 - 75 = 50, r = 200.
template <int format, bool four>
inline void inverse_444_step(const std::uint8_t* y_row, const std::uint16_t* cg_row,
                             const std::uint16_t* co_row, std::uint8_t* dst, const restore_t& k) {
  __m128i y = restore(load_luma<four>(y_row), k.luma_factor, k.luma_shift);
  __m128i cgv = four ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cg_row))
                     : _mm_loadu_si128(reinterpret_cast<const __m128i*>(cg_row));
  __m128i cov = four ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(co_row))
                     : _mm_loadu_si128(reinterpret_cast<const __m128i*>(co_row));
  // Must equal the bias of forward_444_step; the 4:2:0 path uses 256 instead.
  const __m128i bias = _mm_set1_epi16(255);
  __m128i cg = _mm_sub_epi16(restore(cgv, k.chroma_factor, k.chroma_shift), bias);
  __m128i co = _mm_sub_epi16(restore(cov, k.chroma_factor, k.chroma_shift), bias);
  __m128i t = _mm_sub_epi16(y, _mm_srai_epi16(cg, 1));
  __m128i g = _mm_add_epi16(cg, t);
  __m128i b = _mm_sub_epi16(t, _mm_srai_epi16(co, 1));
  __m128i r = _mm_add_epi16(b, co);
  store_pixels<format, four>(dst, r, g, b);
}

template <int format>
void inverse_444(const std::uint8_t* y_row, const std::uint16_t* cg_row,
                 const std::uint16_t* co_row, void* dst, std::uint32_t luma_restore_shift,
                 std::uint32_t chroma_restore_shift, std::uint64_t luma_restore_multiplier,
                 std::uint64_t chroma_restore_multiplier, std::uint32_t n) {
  auto* d = static_cast<std::uint8_t*>(dst);
  // The fields are filled by position, factor before shift and luma before chroma. All four have
  // the same type, so a swapped pair would still compile.
  const restore_t k{factor(luma_restore_multiplier), count(luma_restore_shift),
                    factor(chroma_restore_multiplier), count(chroma_restore_shift)};
  std::uint32_t g = 0;
  for (; g + 2 <= n; g += 2) {
    inverse_444_step<format, false>(y_row + 4 * g, cg_row + 4 * g, co_row + 4 * g,
                                    d + 4 * g * pixel_bytes(format), k);
  }
  if (g < n) {
    inverse_444_step<format, true>(y_row + 4 * g, cg_row + 4 * g, co_row + 4 * g,
                                   d + 4 * g * pixel_bytes(format), k);
  }
}

// Adds halved chroma to luma rather than undoing the lifting steps. With y = 112 and halves -13
// and 75, base is 125, r is 200, b is 50 and g is 99; the lifting form would give g = 100, because
// it keeps the bit lost when an odd cg is halved.
template <int format, bool four>
inline void inverse_420_row(const std::uint8_t* y_row, __m128i half_cg, __m128i half_co,
                            std::uint8_t* dst, const restore_t& k) {
  __m128i y = restore(load_luma<four>(y_row), k.luma_factor, k.luma_shift);
  __m128i base = _mm_sub_epi16(y, half_cg);
  store_pixels<format, four>(dst, _mm_add_epi16(base, half_co), _mm_add_epi16(y, half_cg),
                             _mm_sub_epi16(base, half_co));
}

template <int format, bool four>
inline void inverse_420_step(const std::uint8_t* y0, const std::uint8_t* y1,
                             const std::uint16_t* cg_row, const std::uint16_t* co_row,
                             std::uint8_t* d0, std::uint8_t* d1, const restore_t& k) {
  __m128i cgv, cov;
  // Four pixels need two chroma entries per plane, 4 bytes; eight need four entries, 8 bytes.
  if constexpr (four) {
    cgv = load32(cg_row);
    cov = load32(co_row);
  } else {
    cgv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cg_row));
    cov = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(co_row));
  }
  // The forward bias of 1024 divided by the four pixels of a block.
  const __m128i bias = _mm_set1_epi16(256);
  // Saturating, as in the scalar form: a restored 0x8000 counts as -32768 and stays there, where a
  // wrapping subtraction would give 32512.
  __m128i cg = _mm_subs_epi16(restore(cgv, k.chroma_factor, k.chroma_shift), bias);
  __m128i co = _mm_subs_epi16(restore(cov, k.chroma_factor, k.chroma_shift), bias);
  // One chroma value serves two neighbouring pixels.
  __m128i half_cg = _mm_srai_epi16(_mm_unpacklo_epi16(cg, cg), 1);
  __m128i half_co = _mm_srai_epi16(_mm_unpacklo_epi16(co, co), 1);
  // Both rows share the same chroma halves, so only luma is restored twice.
  inverse_420_row<format, four>(y0, half_cg, half_co, d0, k);
  inverse_420_row<format, four>(y1, half_cg, half_co, d1, k);
}

// Advances luma by 4 bytes and chroma by 2 entries per group, the same layout forward_420 writes,
// and ends with a narrow step when n is odd.
template <int format>
void inverse_420(const std::uint8_t* y_row0, const std::uint8_t* y_row1,
                 const std::uint16_t* cg_row, const std::uint16_t* co_row, void* dst0, void* dst1,
                 std::uint32_t luma_restore_shift, std::uint32_t chroma_restore_shift,
                 std::uint64_t luma_restore_multiplier, std::uint64_t chroma_restore_multiplier,
                 std::uint32_t n) {
  auto* d0 = static_cast<std::uint8_t*>(dst0);
  auto* d1 = static_cast<std::uint8_t*>(dst1);
  const restore_t k{factor(luma_restore_multiplier), count(luma_restore_shift),
                    factor(chroma_restore_multiplier), count(chroma_restore_shift)};
  constexpr std::uint32_t step = 4 * pixel_bytes(format);
  std::uint32_t g = 0;
  for (; g + 2 <= n; g += 2) {
    inverse_420_step<format, false>(y_row0 + 4 * g, y_row1 + 4 * g, cg_row + 2 * g, co_row + 2 * g,
                                    d0 + g * step, d1 + g * step, k);
  }
  if (g < n) {
    inverse_420_step<format, true>(y_row0 + 4 * g, y_row1 + 4 * g, cg_row + 2 * g, co_row + 2 * g,
                                   d0 + g * step, d1 + g * step, k);
  }
}

// Counts unequal 32-bit words over n units of 32 bytes, two registers per unit. Nothing ends the
// loop early, so the cost does not depend on where the inputs differ.
template <bool aligned>
std::uint32_t count_unequal(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
  __m128i counts = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi32(-1);
  for (std::uint64_t i = 0; i < 2 * static_cast<std::uint64_t>(n); ++i) {
    const auto* pa = reinterpret_cast<const __m128i*>(a + 16 * i);
    const auto* pb = reinterpret_cast<const __m128i*>(b + 16 * i);
    // The aligned load faults on an address that is not a multiple of 16, so the caller must check
    // both pointers before choosing this variant.
    __m128i va = aligned ? _mm_load_si128(pa) : _mm_loadu_si128(pa);
    __m128i vb = aligned ? _mm_load_si128(pb) : _mm_loadu_si128(pb);
    // An equal word compares as -1 and the inversion makes it 0; an unequal word becomes -1, and
    // subtracting that adds 1 to its lane.
    counts = _mm_sub_epi32(counts, _mm_xor_si128(_mm_cmpeq_epi32(va, vb), ones));
  }
  // Folds four lanes into the lowest: counts 1, 0, 2, 3 become 3 and 3 in the low two lanes, then
  // 6.
  counts = _mm_add_epi32(counts, _mm_srli_si128(counts, 8));
  counts = _mm_add_epi32(counts, _mm_srli_si128(counts, 4));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(counts));
}

}  // namespace

// Returns the number of unequal 32-bit words, 0 for equal inputs or n = 0. Combining the addresses
// with OR tests both at once: a low bit set in either selects the unaligned loads.
std::uint32_t compare_pixels(const void* a, const void* b, std::uint32_t n) {
  const auto* pa = static_cast<const std::uint8_t*>(a);
  const auto* pb = static_cast<const std::uint8_t*>(b);
  if (((reinterpret_cast<std::uintptr_t>(pa) | reinterpret_cast<std::uintptr_t>(pb)) & 15) == 0)
    return count_unequal<true>(pa, pb, n);
  return count_unequal<false>(pa, pb, n);
}

// Defines the four externally visible kernels of one pixel format over the internal templates.
// Shifts come before multipliers and luma before chroma; each pair shares a type, so the compiler
// would not notice a swap.
#define KORVANE_SSE2_KERNELS(suffix, format)                                                      \
  void suffix##_to_ycocg420(const void* s0, const void* s1, std::uint8_t* y0, std::uint8_t* y1,   \
                            std::uint16_t* cg, std::uint16_t* co, std::uint32_t ls,               \
                            std::uint32_t cs, std::uint32_t n) {                                  \
    forward_420<format>(s0, s1, y0, y1, cg, co, ls, cs, n);                                       \
  }                                                                                               \
  void suffix##_to_ycocg444(const void* s, std::uint8_t* y, std::uint16_t* cg, std::uint16_t* co, \
                            std::uint32_t ls, std::uint32_t cs, std::uint32_t n) {                \
    forward_444<format>(s, y, cg, co, ls, cs, n);                                                 \
  }                                                                                               \
  void ycocg420_to_##suffix(const std::uint8_t* y0, const std::uint8_t* y1,                       \
                            const std::uint16_t* cg, const std::uint16_t* co, void* d0, void* d1, \
                            std::uint32_t sy, std::uint32_t sc, std::uint64_t my,                 \
                            std::uint64_t mc, std::uint32_t n) {                                  \
    inverse_420<format>(y0, y1, cg, co, d0, d1, sy, sc, my, mc, n);                               \
  }                                                                                               \
  void ycocg444_to_##suffix(const std::uint8_t* y, const std::uint16_t* cg,                       \
                            const std::uint16_t* co, void* d, std::uint32_t sy, std::uint32_t sc, \
                            std::uint64_t my, std::uint64_t mc, std::uint32_t n) {                \
    inverse_444<format>(y, cg, co, d, sy, sc, my, mc, n);                                         \
  }
// The number selects the pixel layout at compile time. It must be 1, 2, 4 or 5, since the helpers
// here handle any other value like 5.
KORVANE_SSE2_KERNELS(bgrx, 1)
KORVANE_SSE2_KERNELS(rgbx, 2)
KORVANE_SSE2_KERNELS(rgb555, 4)
KORVANE_SSE2_KERNELS(rgb565, 5)

}  // namespace imaging::sse2
