#pragma once
// A built-in resource in the program's data: a count of variants and, per
// variant, its byte size and its bytes. Texts have one UTF-8 variant;
// pictures of the user interface a 1x and a 2x variant.

#include <cstdint>

struct resource_t {
  uint32_t count;
  const uint32_t* sizes;
  const char* const* data;

  // The bytes and size of one variant; null and 0 past the last one.
  const char* variant(uint32_t index) const {
    return index < count && data != nullptr ? data[index] : nullptr;
  }
  uint32_t variant_size(uint32_t index) const {
    return index < count && sizes != nullptr ? sizes[index] : 0;
  }
};
