#pragma once
// Shared helpers of the encoder's tests.

#include <cstdint>

#include "imaging/coding/image_quality.h"

namespace imaging {

inline image_quality_t level_quality(std::uint8_t level, std::uint32_t subsampling) {
  image_quality_t quality;
  quality.set_level(level, subsampling);
  return quality;
}

}  // namespace imaging
