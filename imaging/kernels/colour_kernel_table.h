#pragma once
// The process-wide colour kernel table and its end-of-SIMD hook. Both hold
// the portable build until select_colour_kernels() installs the best tier the
// processor has; the entry point calls it once, on the main thread, before
// any thread that converts or compares frames starts. Afterwards the table is
// only read, from any thread.

#include "imaging/kernels/colour_kernels.h"

namespace imaging {

struct processor_features_t {
  bool avx2 = false;
  bool sse2 = false;
  bool mmx = false;
};

// The features the compiler runtime recorded at program start.
processor_features_t processor_features();

const colour_kernels_t& colour_kernel_table();
end_simd_hook_t* end_simd_hook();
// Runs the installed hook; after any kernel call, before floating-point work.
inline void end_simd() { end_simd_hook()(); }

// Runs the hook when it goes out of scope, also when the scope is left by an exception.
class end_simd_guard_t {
 public:
  end_simd_guard_t() = default;
  end_simd_guard_t(const end_simd_guard_t&) = delete;
  end_simd_guard_t& operator=(const end_simd_guard_t&) = delete;
  ~end_simd_guard_t() { end_simd(); }
};

// Installs the first tier present of AVX2, SSE2 and MMX and logs which; with
// none of them the table keeps the portable build and nothing is logged.
void select_colour_kernels();
// The same for given features (tests).
void select_colour_kernels(const processor_features_t& features);

}  // namespace imaging
