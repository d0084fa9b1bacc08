// The AVX2 tier: 16 pixels per step in 16-bit lanes (32 in byte planes for
// the forward 4:2:0 kernels of the 32-bit formats); the last 1 to 3 groups
// of a span (and spans below 4 groups) go to the SSE2 build, which takes 8
// and then 4 pixels. Built with -mavx2: everything here has internal linkage
// and no inline function or template of a shared header is used, so no AVX2
// copy of shared code can reach the other tiers.

#include <immintrin.h>

#include "imaging/kernels/kernel_tiers.h"

namespace imaging::avx2 {

namespace {

constexpr std::uint32_t pixel_bytes(int format) { return format == 1 || format == 2 ? 4 : 2; }

struct channel_terms_t {
  __m256i g;     // G times the green weight
  __m256i sum;   // R + B
  __m256i diff;  // R - B
};

inline __m256i widen5(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi16(v, 3), _mm256_srli_epi16(v, 2));
}
inline __m256i widen6(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi16(v, 2), _mm256_srli_epi16(v, 4));
}

inline __m128i load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m256i load256(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void store128(void* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store256(void* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// What the forward transforms need of sixteen pixels: G times `green` (1 or
// 2), R + B and R - B.
// The 16-bit formats come in natural lane order. The 32-bit formats gather
// blue and red with one byte shuffle per register of eight pixels and take
// the weighted G from one multiply-add, without shifts (which compete with the
// shuffles for the same execution ports); combining the two registers leaves
// the pixels in the 64-bit quarters 0-3, 8-11 | 4-7, 12-15 (see in_order()),
// unless `natural`: then each register is loaded from two 16-byte halves so
// that the pixels come out in order, for kernels that would otherwise
// reorder every output.
template <int format, bool natural, int green>
inline channel_terms_t load_terms(const std::uint8_t* p, __m256i first_third,
                                  __m256i green_weight) {
  if constexpr (format == 1 || format == 2) {
    __m256i a, b;
    if constexpr (natural) {
      a = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), load128(p + 32), 1);
      b = _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p + 16)), load128(p + 48), 1);
    } else {
      a = load256(p);
      b = load256(p + 32);
    }
    __m256i fa = _mm256_shuffle_epi8(a, first_third), fb = _mm256_shuffle_epi8(b, first_third);
    __m256i first = _mm256_unpacklo_epi64(fa, fb), third = _mm256_unpackhi_epi64(fa, fb);
    __m256i red = format == 1 ? third : first, blue = format == 1 ? first : third;
    __m256i sum = _mm256_add_epi16(red, blue), diff = _mm256_sub_epi16(red, blue);
    __m256i g = _mm256_packs_epi32(_mm256_maddubs_epi16(a, green_weight),
                                   _mm256_maddubs_epi16(b, green_weight));
    return {g, sum, diff};
  } else {
    __m256i w = load256(p);
    const __m256i m5 = _mm256_set1_epi16(0x1F);
    __m256i b = widen5(_mm256_and_si256(w, m5)), r, g;
    if constexpr (format == 4) {
      r = widen5(_mm256_and_si256(_mm256_srli_epi16(w, 10), m5));
      g = widen5(_mm256_and_si256(_mm256_srli_epi16(w, 5), m5));
    } else {
      r = widen5(_mm256_srli_epi16(w, 11));
      g = widen6(_mm256_and_si256(_mm256_srli_epi16(w, 5), _mm256_set1_epi16(0x3F)));
    }
    return {green == 2 ? _mm256_add_epi16(g, g) : g, _mm256_add_epi16(r, b),
            _mm256_sub_epi16(r, b)};
  }
}

// Per 128-bit lane of four pixels: the first bytes, then the third bytes,
// each widened to 16 bits; and the byte weights 0, green, 0, 0.
template <int format, bool natural, int green>
inline channel_terms_t load_terms(const std::uint8_t* p) {
  return load_terms<format, natural, green>(
      p,
      _mm256_setr_epi8(0, -1, 4, -1, 8, -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1,  //
                       0, -1, 4, -1, 8, -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1),
      _mm256_set1_epi32(green << 8));
}

// Puts the 32-bit words of packed results in the order 0, 4, 1, 5, 2, 6, 3, 7.
// For lanes loaded by load_terms, a register of two packed rows (row 0
// words 0-1, row 1 words 0-1 | the same for the upper half) then holds row
// 0 in its low half and row 1 in its high half; a natural register of two
// packed rows needs only its middle 64-bit quarters swapped.
template <int format>
inline __m256i in_order(__m256i v) {
  if constexpr (format == 1 || format == 2) {
    return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  } else {
    return _mm256_permute4x64_epi64(v, 0xD8);
  }
}

// Clamps and packs sixteen pixels; the fourth byte of 32-bit pixels becomes 0.
template <int format>
inline void store_pixels(std::uint8_t* d, __m256i r, __m256i g, __m256i b) {
  if constexpr (format == 1 || format == 2) {
    __m256i lt = _mm256_packus_epi16(format == 1 ? b : r, format == 1 ? r : b);
    __m256i g0 = _mm256_packus_epi16(g, _mm256_setzero_si256());
    __m256i pairs = _mm256_unpacklo_epi8(lt, g0);    // low byte, green
    __m256i tops = _mm256_unpackhi_epi8(lt, g0);     // third byte, 0
    __m256i a = _mm256_unpacklo_epi16(pairs, tops);  // pixels 0-3 | 8-11
    __m256i c = _mm256_unpackhi_epi16(pairs, tops);  // pixels 4-7 | 12-15
    store256(d, _mm256_permute2x128_si256(a, c, 0x20));
    store256(d + 32, _mm256_permute2x128_si256(a, c, 0x31));
  } else {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    r = _mm256_min_epi16(_mm256_max_epi16(r, zero), top);
    g = _mm256_min_epi16(_mm256_max_epi16(g, zero), top);
    b = _mm256_min_epi16(_mm256_max_epi16(b, zero), top);
    __m256i w;
    if constexpr (format == 4) {
      w = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 10),
                                          _mm256_slli_epi16(_mm256_srli_epi16(g, 3), 5)),
                          _mm256_srli_epi16(b, 3));
    } else {
      w = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(_mm256_srli_epi16(r, 3), 11),
                                          _mm256_slli_epi16(_mm256_srli_epi16(g, 2), 5)),
                          _mm256_srli_epi16(b, 3));
    }
    store256(d, w);
  }
}

// A shift count; counts past the lane width clear the lane.
inline __m128i count(std::uint64_t s) { return _mm_cvtsi64_si128(static_cast<long long>(s)); }

// Sixteen luma bytes from 16-bit lanes.
inline __m128i pack_luma(__m256i y) {
  return _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
}

template <int format>
void forward_444(const std::uint8_t* s, std::uint8_t* y_row, std::uint16_t* cg_row,
                 std::uint16_t* co_row, __m128i ls, __m128i cs, std::uint32_t steps) {
  const __m256i bias = _mm256_set1_epi16(255);
  for (std::uint32_t i = 0; i < steps; ++i) {
    channel_terms_t p = load_terms<format, true, 2>(s + 16 * i * pixel_bytes(format));
    // Co = R - B; t = B + (Co >> 1), which is (R + B) >> 1.
    __m256i co = p.diff;
    __m256i t = _mm256_srli_epi16(p.sum, 1);
    __m256i cg = _mm256_sub_epi16(_mm256_srli_epi16(p.g, 1), t);
    __m256i y = _mm256_srl_epi16(_mm256_add_epi16(t, _mm256_srai_epi16(cg, 1)), ls);
    store128(y_row + 16 * i, pack_luma(y));
    store256(cg_row + 16 * i, _mm256_srl_epi16(_mm256_add_epi16(cg, bias), cs));
    store256(co_row + 16 * i, _mm256_srl_epi16(_mm256_add_epi16(co, bias), cs));
  }
}

// Per pixel of a row: its luma (G + ((R + B) >> 1)) >> (luma_shift + 1),
// its Cg and its Co.
struct row_terms_t {
  __m256i y;
  __m256i cg;
  __m256i co;
};

inline row_terms_t row_terms(const channel_terms_t& p, __m128i luma_drop) {
  __m256i half_sum = _mm256_srli_epi16(p.sum, 1);
  return {_mm256_srl_epi16(_mm256_add_epi16(p.g, half_sum), luma_drop),
          _mm256_sub_epi16(p.g, half_sum), p.diff};
}

// Asks for the first 256 bytes of the next row pair (the rows lie row1 - row0
// apart) into the first-level cache and for the 256 bytes that follow the
// rows into the second. The encoder walks a frame tile by tile: each row of a
// tile is a short span on a page of its own, which the hardware prefetcher
// does not follow. The bytes after the rows are the next tile's first rows,
// needed only a whole tile later, so they wait in the second-level cache. The
// next pair is asked for one call ahead only: with a longer reach the last
// calls of a tile ask for the tile below, which is gone again before the walk
// gets there, and the walk ran slower. A prefetch never faults, so the
// bytes need not exist; addresses are computed as integers because the two
// rows may be unrelated buffers. The instructions are written out because GCC
// 12 drops the intrinsic's prefetches from these kernels.
template <bool first_level>
inline void prefetch_line(std::uintptr_t at) {
  if constexpr (first_level) {
    asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(at)));
  } else {
    asm volatile("prefetcht1 %0" : : "m"(*reinterpret_cast<const char*>(at)));
  }
}
template <bool first_level>
inline void prefetch_256(std::uintptr_t at) {
  for (std::uintptr_t line = 0; line < 256; line += 64) prefetch_line<first_level>(at + line);
}
inline void prefetch_rows_ahead(const std::uint8_t* row0, const std::uint8_t* row1) {
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(row0);
  const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(row1);
  const std::uintptr_t next_pair = 2 * (b - a);
  prefetch_256<true>(a + next_pair);
  prefetch_256<true>(b + next_pair);
  prefetch_256<false>(a + 256);
  prefetch_256<false>(b + 256);
}

// The terms of one 16-pixel step of two rows: the luma of each row in
// 16-bit lanes and twice the block sums of Cg and of Co (at most 2040 either
// way) in 32-bit lanes, all in the quarter order of load_terms. One
// multiply-add constant serves both sums.
struct step_terms_t {
  __m256i y0;
  __m256i y1;
  __m256i cg;
  __m256i co;
};

// The vector constants of the forward 4:2:0 kernels, read from memory where
// they are used: built in registers, the compiler keeps them there and spills
// them to a realigned stack frame, which costs the short calls of tile rows
// more than the loads.
struct alignas(32) forward_420_constants_t {
  std::int8_t first_third[32];
  std::int32_t green_weight[8];
  std::int32_t order[8];
  std::int16_t twos[16];
  std::int16_t bias[16];
};
constexpr forward_420_constants_t forward_420_constants = {
    {0, -1, 4, -1, 8, -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1,  //
     0, -1, 4, -1, 8, -1, 12, -1, 2, -1, 6, -1, 10, -1, 14, -1},
    {0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100, 0x100},
    {0, 4, 1, 5, 2, 6, 3, 7},
    {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
    {2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048, 2048,
     2048}};

// Constants through a pointer whose target the compiler cannot see.
template <typename constants_t>
inline const constants_t* hidden(const constants_t& c) {
  const constants_t* k = &c;
  asm("" : "+r"(k));
  return k;
}
inline const forward_420_constants_t* hidden_constants() { return hidden(forward_420_constants); }

template <int format>
inline step_terms_t step_terms(const std::uint8_t* s0, const std::uint8_t* s1, __m128i luma_drop,
                               const forward_420_constants_t* k) {
  const __m256i first_third = load256(k->first_third), green = load256(k->green_weight);
  row_terms_t a = row_terms(load_terms<format, false, 1>(s0, first_third, green), luma_drop);
  row_terms_t b = row_terms(load_terms<format, false, 1>(s1, first_third, green), luma_drop);
  const __m256i twos = load256(k->twos);
  return {a.y, b.y, _mm256_madd_epi16(_mm256_add_epi16(a.cg, b.cg), twos),
          _mm256_madd_epi16(_mm256_add_epi16(a.co, b.co), twos)};
}

// Packed doubled block sums biased by twice 1024 and shifted one bit further.
inline __m256i chroma_codes(__m256i sums, __m128i drop, const forward_420_constants_t* k) {
  return _mm256_srl_epi16(_mm256_add_epi16(sums, load256(k->bias)), drop);
}

template <int format>
inline __m256i forward_order(__m256i v, const forward_420_constants_t* k) {
  if constexpr (format == 1 || format == 2) {
    return _mm256_permutevar8x32_epi32(v, load256(k->order));
  } else {
    return in_order<format>(v);
  }
}

// Sixteen pixels of two rows at a time, with 128-bit stores.
template <int format>
void forward_420_step(const std::uint8_t* s0, const std::uint8_t* s1, std::uint8_t* y0,
                      std::uint8_t* y1, std::uint16_t* cg_row, std::uint16_t* co_row,
                      __m128i luma_drop, __m128i chroma_drop, const forward_420_constants_t* k) {
  step_terms_t p = step_terms<format>(s0, s1, luma_drop, k);
  // Cg of the eight blocks in the low half, Co in the high half.
  __m256i chroma =
      forward_order<format>(chroma_codes(_mm256_packs_epi32(p.cg, p.co), chroma_drop, k), k);
  store128(cg_row, _mm256_castsi256_si128(chroma));
  store128(co_row, _mm256_extracti128_si256(chroma, 1));
  __m256i luma = forward_order<format>(_mm256_packus_epi16(p.y0, p.y1), k);
  store128(y0, _mm256_castsi256_si128(luma));
  store128(y1, _mm256_extracti128_si256(luma, 1));
}

// Thirty-two pixels of two rows at a time for the 16-bit formats: packing a
// plane's values of both halves together fills whole 32-byte stores, each
// store reordered.
template <int format>
[[gnu::always_inline]] inline void forward_420(const std::uint8_t* s0, const std::uint8_t* s1,
                                               std::uint8_t* y0, std::uint8_t* y1,
                                               std::uint16_t* cg_row, std::uint16_t* co_row,
                                               __m128i luma_drop, std::uint64_t chroma_shift,
                                               const forward_420_constants_t* k,
                                               std::uint32_t pairs) {
  constexpr std::uint32_t step_bytes = 16 * pixel_bytes(format);
  for (std::uint32_t j = 0; j < pairs; ++j) {
    const std::uint32_t i = 2 * j;
    // Made in the loop: held across it, the count would be spilled to a
    // realigned stack frame.
    std::uint64_t drop = chroma_shift + 3;
    asm("" : "+r"(drop));
    const __m128i chroma_drop = count(drop);
    step_terms_t p = step_terms<format>(s0 + i * step_bytes, s1 + i * step_bytes, luma_drop, k);
    step_terms_t q =
        step_terms<format>(s0 + (i + 1) * step_bytes, s1 + (i + 1) * step_bytes, luma_drop, k);
    store256(cg_row + 8 * i, forward_order<format>(
                                 chroma_codes(_mm256_packs_epi32(p.cg, q.cg), chroma_drop, k), k));
    store256(co_row + 8 * i, forward_order<format>(
                                 chroma_codes(_mm256_packs_epi32(p.co, q.co), chroma_drop, k), k));
    store256(y0 + 16 * i, forward_order<format>(_mm256_packus_epi16(p.y0, q.y0), k));
    store256(y1 + 16 * i, forward_order<format>(_mm256_packus_epi16(p.y1, q.y1), k));
  }
}

// The 32-bit formats take 32 pixels of two rows at a time as byte planes:
// one shuffle per 128-bit lane of four pixels gathers each channel into a
// 32-bit word, unpacks and one blend turn the words of four registers into
// a blue, a green and a red plane of 32 pixels in order, and everything
// after works on bytes or on pixel pairs, with no widening and no packing.
// With complements (~x = 255 - x) the rounding-up byte average floors:
// avg(~a, ~b) = ~((a + b) >> 1). So the luma dropped by one bit,
// (G + ((R + B) >> 1)) >> 1, takes two averages, and the pairs' sums of Cg
// and Co come from multiply-adds of the planes with +1 and -1 bytes.
struct alignas(32) forward_420_bytes_constants_t {
  // Per format (bgrx, rgbx), for registers 0 and 1 the words blue, red,
  // green, fourth byte; for registers 2 and 3 green, blue, fourth, red.
  std::int8_t gather[4][32];
  std::int8_t ones[32];
  std::int8_t all_ones[32];  // ~ and the multiplier -1
  std::int16_t bias[16];
};
constexpr forward_420_bytes_constants_t forward_420_bytes_constants = {
    {{0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15,  //
      0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15},
     {1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15, 2, 6, 10, 14,  //
      1, 5, 9, 13, 0, 4, 8, 12, 3, 7, 11, 15, 2, 6, 10, 14},
     {2, 6, 10, 14, 0, 4, 8, 12, 1, 5, 9, 13, 3, 7, 11, 15,  //
      2, 6, 10, 14, 0, 4, 8, 12, 1, 5, 9, 13, 3, 7, 11, 15},
     {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,  //
      1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12}},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
     1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
    {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
     1024}};

struct byte_planes_t {
  __m256i b;
  __m256i g;
  __m256i r;
};

// Pixels 0-3 and 16-19 of p, shuffled. The upper half comes from a 32-byte
// load that the blend takes as its memory operand: one instruction fewer
// than a broadcast or an insert of 16 bytes, and it reads no byte past p + 80.
inline __m256i gathered(const std::uint8_t* p, __m256i gather) {
  return _mm256_shuffle_epi8(
      _mm256_blend_epi32(_mm256_castsi128_si256(load128(p)), load256(p + 48), 0xF0), gather);
}

// Register j holds pixels 4j to 4j + 3 and 16 + 4j to 19 + 4j, so that each
// lane of the planes covers 16 pixels in order. Registers 2 and 3 hold their
// words in another order so that the blue plane takes a blend instead of an
// unpack (blends run on all four vector pipes, shuffles on two).
inline byte_planes_t load_planes(const std::uint8_t* p, __m256i gather01, __m256i gather23) {
  const __m256i r0 = gathered(p, gather01), r1 = gathered(p + 16, gather01),
                r2 = gathered(p + 32, gather23), r3 = gathered(p + 48, gather23);
  const __m256i br01 = _mm256_unpacklo_epi32(r0, r1), gx01 = _mm256_unpackhi_epi32(r0, r1);
  const __m256i gb23 = _mm256_unpacklo_epi32(r2, r3), xr23 = _mm256_unpackhi_epi32(r2, r3);
  return {_mm256_blend_epi32(br01, gb23, 0xCC), _mm256_unpacklo_epi64(gx01, gb23),
          _mm256_unpackhi_epi64(br01, xr23)};
}

// One row's luma bytes dropped by one bit, and its pairs' sums of G - H and
// of R - B (H being (R + B) >> 1) in 16-bit lanes.
struct row_bytes_t {
  __m256i y;
  __m256i cg;
  __m256i co;
};

inline row_bytes_t row_bytes(const byte_planes_t& p, __m256i ones, __m256i all_ones) {
  const __m256i not_h =
      _mm256_avg_epu8(_mm256_xor_si256(p.b, all_ones), _mm256_xor_si256(p.r, all_ones));
  const __m256i not_g = _mm256_xor_si256(p.g, all_ones);
  // (255 - H) pairs minus (255 - G) pairs.
  return {
      _mm256_xor_si256(_mm256_avg_epu8(not_g, not_h), all_ones),
      _mm256_add_epi16(_mm256_maddubs_epi16(not_h, ones), _mm256_maddubs_epi16(not_g, all_ones)),
      _mm256_add_epi16(_mm256_maddubs_epi16(p.r, ones), _mm256_maddubs_epi16(p.b, all_ones))};
}

// `shifted`: the luma drops luma_shift bits more, by a 16-bit shift whose
// bits from the neighbouring byte a mask clears.
template <int format, bool shifted>
[[gnu::always_inline]] inline void forward_420_bytes(const std::uint8_t* s0, const std::uint8_t* s1,
                                                     std::uint8_t* y0, std::uint8_t* y1,
                                                     std::uint16_t* cg_row, std::uint16_t* co_row,
                                                     std::uint32_t ls, std::uint32_t cs,
                                                     std::uint32_t pairs) {
  const forward_420_bytes_constants_t* k = hidden(forward_420_bytes_constants);
  const __m128i luma_drop = count(ls);
  const __m256i luma_mask = _mm256_set1_epi8(static_cast<char>(ls >= 8 ? 0 : 0xFF >> ls));
  const std::uint8_t* const end = s0 + 128 * std::uint64_t{pairs};
  // Loaded before the loop: loaded in it, they would be read again after
  // every pass's stores, which might alias them as far as the compiler knows.
  __m256i gather01 = load256(k->gather[2 * (format - 1)]),
          gather23 = load256(k->gather[2 * (format - 1) + 1]), ones = load256(k->ones),
          all_ones = load256(k->all_ones), bias = load256(k->bias);
  while (s0 != end) {
    if constexpr (shifted) {
      // Reloaded after each pass's stores: held across the loop with the
      // luma shift's registers, they would be spilled.
      gather01 = load256(k->gather[2 * (format - 1)]);
      gather23 = load256(k->gather[2 * (format - 1) + 1]);
      ones = load256(k->ones);
      all_ones = load256(k->all_ones);
      bias = load256(k->bias);
    }
    // Made in the loop: held across it, the count would be spilled.
    std::uint64_t drop = cs + std::uint64_t{2};
    asm("" : "+r"(drop));
    const __m128i chroma_drop = count(drop);
    row_bytes_t a = row_bytes(load_planes(s0, gather01, gather23), ones, all_ones);
    row_bytes_t b = row_bytes(load_planes(s1, gather01, gather23), ones, all_ones);
    // (sum + 1024) >> (chroma_shift + 2), as the scalar builds do.
    store256(cg_row,
             _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(a.cg, b.cg), bias), chroma_drop));
    store256(co_row,
             _mm256_srl_epi16(_mm256_add_epi16(_mm256_add_epi16(a.co, b.co), bias), chroma_drop));
    if constexpr (shifted) {
      a.y = _mm256_and_si256(_mm256_srl_epi16(a.y, luma_drop), luma_mask);
      b.y = _mm256_and_si256(_mm256_srl_epi16(b.y, luma_drop), luma_mask);
    }
    store256(y0, a.y);
    store256(y1, b.y);
    s0 += 128;
    s1 += 128;
    y0 += 32;
    y1 += 32;
    cg_row += 16;
    co_row += 16;
  }
}

// All whole 32-pixel spans of a row pair.
template <int format>
[[gnu::always_inline]] inline void forward_420_spans(const std::uint8_t* p0, const std::uint8_t* p1,
                                                     std::uint8_t* y0, std::uint8_t* y1,
                                                     std::uint16_t* cg, std::uint16_t* co,
                                                     std::uint32_t ls, std::uint32_t cs,
                                                     std::uint32_t n) {
  if constexpr (format == 1 || format == 2) {
    if (ls == 0) {
      forward_420_bytes<format, false>(p0, p1, y0, y1, cg, co, ls, cs, n / 8);
    } else {
      forward_420_bytes<format, true>(p0, p1, y0, y1, cg, co, ls, cs, n / 8);
    }
  } else {
    forward_420<format>(p0, p1, y0, y1, cg, co, count(ls + std::uint64_t{1}), cs,
                        hidden_constants(), n / 8);
  }
}

// What is left past the whole 32-pixel spans: a 16-pixel step, then n % 4
// groups in the SSE2 build. Out of line, so that the common call of whole
// spans saves no registers.
template <forward_420_kernel_t* sse2_kernel, int format>
[[gnu::noinline]] void forward_420_rest(const std::uint8_t* p0, const std::uint8_t* p1,
                                        std::uint8_t* y0, std::uint8_t* y1, std::uint16_t* cg,
                                        std::uint16_t* co, std::uint32_t ls, std::uint32_t cs,
                                        std::uint32_t n) {
  std::uint32_t done = n & ~7u;
  if (n & 4) {
    const std::uint32_t skip = 4 * done * pixel_bytes(format);
    forward_420_step<format>(p0 + skip, p1 + skip, y0 + 4 * done, y1 + 4 * done, cg + 2 * done,
                             co + 2 * done, count(ls + std::uint64_t{1}),
                             count(cs + std::uint64_t{3}), hidden_constants());
    done += 4;
  }
  if (done < n) {
    const std::uint32_t skip = 4 * done * pixel_bytes(format);
    sse2_kernel(p0 + skip, p1 + skip, y0 + 4 * done, y1 + 4 * done, cg + 2 * done, co + 2 * done,
                ls, cs, n - done);
  }
}

// Spans with a part past the last whole 32 pixels.
template <forward_420_kernel_t* sse2_kernel, int format>
[[gnu::noinline]] void forward_420_any(const std::uint8_t* p0, const std::uint8_t* p1,
                                       std::uint8_t* y0, std::uint8_t* y1, std::uint16_t* cg,
                                       std::uint16_t* co, std::uint32_t ls, std::uint32_t cs,
                                       std::uint32_t n) {
  forward_420_spans<format>(p0, p1, y0, y1, cg, co, ls, cs, n);
  forward_420_rest<sse2_kernel, format>(p0, p1, y0, y1, cg, co, ls, cs, n);
}

struct restore_t {
  __m256i luma_factor;
  __m128i luma_shift;
  __m256i chroma_factor;
  __m128i chroma_shift;
};

inline restore_t restore_params(std::uint32_t sy, std::uint32_t sc, std::uint64_t my,
                                std::uint64_t mc) {
  return {_mm256_set1_epi16(static_cast<short>(my & 0xFFFF)), count(sy),
          _mm256_set1_epi16(static_cast<short>(mc & 0xFFFF)), count(sc)};
}

inline __m256i restore(__m256i codes, __m256i f, __m128i s) {
  return _mm256_srl_epi16(_mm256_mullo_epi16(codes, f), s);
}

inline __m256i load_luma(const std::uint8_t* y) { return _mm256_cvtepu8_epi16(load128(y)); }

template <int format>
void inverse_444(const std::uint8_t* y_row, const std::uint16_t* cg_row,
                 const std::uint16_t* co_row, std::uint8_t* d, const restore_t& k,
                 std::uint32_t steps) {
  const __m256i bias = _mm256_set1_epi16(255);
  for (std::uint32_t i = 0; i < steps; ++i) {
    __m256i y = restore(load_luma(y_row + 16 * i), k.luma_factor, k.luma_shift);
    __m256i cg =
        _mm256_sub_epi16(restore(load256(cg_row + 16 * i), k.chroma_factor, k.chroma_shift), bias);
    __m256i co =
        _mm256_sub_epi16(restore(load256(co_row + 16 * i), k.chroma_factor, k.chroma_shift), bias);
    __m256i t = _mm256_sub_epi16(y, _mm256_srai_epi16(cg, 1));
    __m256i g = _mm256_add_epi16(cg, t);
    __m256i b = _mm256_sub_epi16(t, _mm256_srai_epi16(co, 1));
    store_pixels<format>(d + 16 * i * pixel_bytes(format), _mm256_add_epi16(b, co), g, b);
  }
}

// Eight restored chroma values, each spread over the two pixels it serves, halved.
inline __m256i half_chroma_420(const std::uint16_t* codes, const restore_t& k) {
  __m128i c =
      _mm_srl_epi16(_mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)),
                                    _mm256_castsi256_si128(k.chroma_factor)),
                    k.chroma_shift);
  c = _mm_subs_epi16(c, _mm_set1_epi16(256));
  __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi16(c, c)),
                                         _mm_unpackhi_epi16(c, c), 1);
  return _mm256_srai_epi16(both, 1);
}

template <int format>
inline void inverse_420_row(const std::uint8_t* y_row, __m256i half_cg, __m256i half_co,
                            std::uint8_t* dst, const restore_t& k) {
  __m256i y = restore(load_luma(y_row), k.luma_factor, k.luma_shift);
  __m256i base = _mm256_sub_epi16(y, half_cg);
  store_pixels<format>(dst, _mm256_add_epi16(base, half_co), _mm256_add_epi16(y, half_cg),
                       _mm256_sub_epi16(base, half_co));
}

template <int format>
void inverse_420(const std::uint8_t* y0, const std::uint8_t* y1, const std::uint16_t* cg_row,
                 const std::uint16_t* co_row, std::uint8_t* d0, std::uint8_t* d1,
                 const restore_t& k, std::uint32_t steps) {
  constexpr std::uint32_t step_bytes = 16 * pixel_bytes(format);
  for (std::uint32_t i = 0; i < steps; ++i) {
    __m256i half_cg = half_chroma_420(cg_row + 8 * i, k);
    __m256i half_co = half_chroma_420(co_row + 8 * i, k);
    inverse_420_row<format>(y0 + 16 * i, half_cg, half_co, d0 + i * step_bytes, k);
    inverse_420_row<format>(y1 + 16 * i, half_cg, half_co, d1 + i * step_bytes, k);
  }
}

}  // namespace

// Each kernel runs whole 16-pixel steps here and hands the last n % 4 groups
// (all of them when n < 4) to the SSE2 kernel of its slot.
#define KORVANE_AVX2_KERNELS(suffix, format)                                                      \
  void suffix##_to_ycocg420(const void* s0, const void* s1, std::uint8_t* y0, std::uint8_t* y1,   \
                            std::uint16_t* cg, std::uint16_t* co, std::uint32_t ls,               \
                            std::uint32_t cs, std::uint32_t n) {                                  \
    const auto* p0 = static_cast<const std::uint8_t*>(s0);                                        \
    const auto* p1 = static_cast<const std::uint8_t*>(s1);                                        \
    prefetch_rows_ahead(p0, p1);                                                                  \
    if (n & 7) {                                                                                  \
      forward_420_any<sse2::suffix##_to_ycocg420, format>(p0, p1, y0, y1, cg, co, ls, cs, n);     \
      return;                                                                                     \
    }                                                                                             \
    forward_420_spans<format>(p0, p1, y0, y1, cg, co, ls, cs, n);                                 \
  }                                                                                               \
  void suffix##_to_ycocg444(const void* s, std::uint8_t* y, std::uint16_t* cg, std::uint16_t* co, \
                            std::uint32_t ls, std::uint32_t cs, std::uint32_t n) {                \
    const std::uint32_t steps = n / 4, done = 4 * steps;                                          \
    const auto* p = static_cast<const std::uint8_t*>(s);                                          \
    forward_444<format>(p, y, cg, co, count(ls), count(cs), steps);                               \
    if (done < n) {                                                                               \
      sse2::suffix##_to_ycocg444(p + 4 * done * pixel_bytes(format), y + 4 * done, cg + 4 * done, \
                                 co + 4 * done, ls, cs, n - done);                                \
    }                                                                                             \
  }                                                                                               \
  void ycocg420_to_##suffix(const std::uint8_t* y0, const std::uint8_t* y1,                       \
                            const std::uint16_t* cg, const std::uint16_t* co, void* d0, void* d1, \
                            std::uint32_t sy, std::uint32_t sc, std::uint64_t my,                 \
                            std::uint64_t mc, std::uint32_t n) {                                  \
    const std::uint32_t steps = n / 4, done = 4 * steps;                                          \
    auto* p0 = static_cast<std::uint8_t*>(d0);                                                    \
    auto* p1 = static_cast<std::uint8_t*>(d1);                                                    \
    inverse_420<format>(y0, y1, cg, co, p0, p1, restore_params(sy, sc, my, mc), steps);           \
    if (done < n) {                                                                               \
      const std::uint32_t skip = 4 * done * pixel_bytes(format);                                  \
      sse2::ycocg420_to_##suffix(y0 + 4 * done, y1 + 4 * done, cg + 2 * done, co + 2 * done,      \
                                 p0 + skip, p1 + skip, sy, sc, my, mc, n - done);                 \
    }                                                                                             \
  }                                                                                               \
  void ycocg444_to_##suffix(const std::uint8_t* y, const std::uint16_t* cg,                       \
                            const std::uint16_t* co, void* d, std::uint32_t sy, std::uint32_t sc, \
                            std::uint64_t my, std::uint64_t mc, std::uint32_t n) {                \
    const std::uint32_t steps = n / 4, done = 4 * steps;                                          \
    auto* p = static_cast<std::uint8_t*>(d);                                                      \
    inverse_444<format>(y, cg, co, p, restore_params(sy, sc, my, mc), steps);                     \
    if (done < n) {                                                                               \
      sse2::ycocg444_to_##suffix(y + 4 * done, cg + 4 * done, co + 4 * done,                      \
                                 p + 4 * done * pixel_bytes(format), sy, sc, my, mc, n - done);   \
    }                                                                                             \
  }
KORVANE_AVX2_KERNELS(bgrx, 1)
KORVANE_AVX2_KERNELS(rgbx, 2)
KORVANE_AVX2_KERNELS(rgb555, 4)
KORVANE_AVX2_KERNELS(rgb565, 5)

}  // namespace imaging::avx2
