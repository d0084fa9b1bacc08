/*
 * Holds the process-wide pixel kernels and their matching end-of-SIMD hook, starting with the
 * portable build. Selection probes the CPU, or takes given features, and installs one tier over
 * both; callers then read them through the accessors.
 */
#include "imaging/kernels/colour_kernel_table.h"

#include "base/logging/logger.h"
#include "imaging/kernels/kernel_tiers.h"

namespace imaging {

namespace {

// Constant-initialised, so the portable build is in place before any code runs.
constinit colour_kernels_t table = portable_kernels;
constinit end_simd_hook_t* hook = portable::end_simd;

}  // namespace

void install_colour_tier(const colour_tier_t& tier) {
  table = tier.kernels;
  hook = tier.end_simd;
}

processor_features_t processor_features() {
  __builtin_cpu_init();
  processor_features_t f;
  f.avx2 = __builtin_cpu_supports("avx2");
  f.sse2 = __builtin_cpu_supports("sse2");
  f.mmx = __builtin_cpu_supports("mmx");
  return f;
}

// This reference sees later installs, whereas a pointer from end_simd_hook() keeps its old value
// and must be fetched again.
const colour_kernels_t& colour_kernel_table() { return table; }
end_simd_hook_t* end_simd_hook() { return hook; }

void select_colour_kernels() { select_colour_kernels(processor_features()); }

void select_colour_kernels(const processor_features_t& features) {
  base::logger_t log([]() -> const char* { return "pixel_kernels"; });
  // Newest first: an AVX2 processor also reports SSE2, so testing that earlier would hide AVX2.
  // With no flag set, the current tier stays.
  if (features.avx2) {
    log.info("pixel kernels: AVX2");
    install_colour_tier(avx2_tier());
  } else if (features.sse2) {
    log.info("pixel kernels: SSE2");
    install_colour_tier(sse2_tier());
  } else if (features.mmx) {
    log.info("pixel kernels: MMX");
    install_colour_tier(mmx_tier());
  }
}

}  // namespace imaging
