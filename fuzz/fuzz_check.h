#pragma once
// Helpers shared by the fuzz targets: a check that stays on in every build
// type, and the input bytes as the core's text and blob types.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/memory/blob.h"
#include "base/strings/string.h"

// A broken property is a finding: libFuzzer saves the input on abort.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz {

// Inputs beyond this add nothing but time.
constexpr size_t max_input = 64 * 1024;

inline base::string_t text_of(const uint8_t* data, size_t size) {
  return base::string_t(base::string_t::native, data, static_cast<int64_t>(size));
}

inline base::auto_blob_t blob_of(const uint8_t* data, size_t size) {
  return base::auto_blob_t(data, static_cast<uint32_t>(size));
}

}  // namespace fuzz
