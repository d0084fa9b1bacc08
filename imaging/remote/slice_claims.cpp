#include "imaging/remote/slice_claims.h"

namespace imaging {

namespace {

std::uint32_t position(const coded_tile_t& tile) {
  return std::uint32_t{tile.row} << 16 | tile.column;
}

}  // namespace

bool slice_claims_t::claim(const decoder_slice_t& slice) {
  if (streams_.count(slice.index) != 0) return false;
  std::unordered_set<std::uint32_t> mine;
  for (std::uint32_t i = 0; i < slice.count(); ++i) {
    const std::uint32_t at = position(slice.record(i));
    // A tile twice in the slice is the slice's own affair.
    if (tiles_.count(at) != 0) return false;
    mine.insert(at);
  }
  streams_.insert(slice.index);
  tiles_.insert(mine.begin(), mine.end());
  return true;
}

void slice_claims_t::clear() {
  streams_.clear();
  tiles_.clear();
}

}  // namespace imaging
