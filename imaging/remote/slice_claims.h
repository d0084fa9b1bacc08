#pragma once

// Which streams and tiles the slices decoding now hold.

#include <cstdint>
#include <unordered_set>

#include "imaging/decoder/frame_decoder.h"

namespace imaging {

// Two slices that share a stream index or a tile position must decode one
// after the other: the stream and the tile's decoder carry state.
class slice_claims_t {
 public:
  // False, and nothing claimed, when the slice meets a claim already held.
  bool claim(const decoder_slice_t& slice);
  void clear();

 private:
  std::unordered_set<std::uint32_t> streams_;
  std::unordered_set<std::uint32_t> tiles_;
};

}  // namespace imaging
