// The AVX2 tier (built with -mavx2). Spans go to the SSE2 build for now.

#include "imaging/kernels/kernel_tiers.h"

namespace imaging::avx2 {

#define KORVANE_AVX2_KERNELS(suffix)                                                              \
  void suffix##_to_ycocg420(const void* s0, const void* s1, std::uint8_t* y0, std::uint8_t* y1,   \
                            std::uint16_t* cg, std::uint16_t* co, std::uint32_t ls,               \
                            std::uint32_t cs, std::uint32_t n) {                                  \
    sse2::suffix##_to_ycocg420(s0, s1, y0, y1, cg, co, ls, cs, n);                                \
  }                                                                                               \
  void suffix##_to_ycocg444(const void* s, std::uint8_t* y, std::uint16_t* cg, std::uint16_t* co, \
                            std::uint32_t ls, std::uint32_t cs, std::uint32_t n) {                \
    sse2::suffix##_to_ycocg444(s, y, cg, co, ls, cs, n);                                          \
  }                                                                                               \
  void ycocg420_to_##suffix(const std::uint8_t* y0, const std::uint8_t* y1,                       \
                            const std::uint16_t* cg, const std::uint16_t* co, void* d0, void* d1, \
                            std::uint32_t sy, std::uint32_t sc, std::uint64_t my,                 \
                            std::uint64_t mc, std::uint32_t n) {                                  \
    sse2::ycocg420_to_##suffix(y0, y1, cg, co, d0, d1, sy, sc, my, mc, n);                        \
  }                                                                                               \
  void ycocg444_to_##suffix(const std::uint8_t* y, const std::uint16_t* cg,                       \
                            const std::uint16_t* co, void* d, std::uint32_t sy, std::uint32_t sc, \
                            std::uint64_t my, std::uint64_t mc, std::uint32_t n) {                \
    sse2::ycocg444_to_##suffix(y, cg, co, d, sy, sc, my, mc, n);                                  \
  }
KORVANE_AVX2_KERNELS(bgrx)
KORVANE_AVX2_KERNELS(rgbx)
KORVANE_AVX2_KERNELS(rgb555)
KORVANE_AVX2_KERNELS(rgb565)

}  // namespace imaging::avx2
