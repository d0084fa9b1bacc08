#include "imaging/encoder/coded_tile.h"

namespace imaging {

std::uint32_t chroma_planes_t::plane_bytes() const {
  if (!wide[0].empty()) return static_cast<std::uint32_t>(wide[0].size() * 2);
  return static_cast<std::uint32_t>(narrow[0].size());
}

const std::uint8_t* chroma_planes_t::plane_data(int i) const {
  if (!wide[i].empty()) return reinterpret_cast<const std::uint8_t*>(wide[i].data());
  return narrow[i].data();
}

std::uint8_t* chroma_planes_t::plane_data(int i) {
  if (!wide[i].empty()) return reinterpret_cast<std::uint8_t*>(wide[i].data());
  return narrow[i].data();
}

void coded_tile_t::assign_quality(const image_quality_t& quality) {
  luma = std::make_unique<luma_plane_t>();
  chroma = std::make_unique<chroma_planes_t>();
  luma->quality = quality;
  chroma->quality = quality;
  for (int i = 0; i < 2; ++i) {
    if (quality.subsampling() == subsampling_420) chroma->narrow[i].assign(32 * 32, 0);
    if (quality.subsampling() == subsampling_444) chroma->wide[i].assign(64 * 64, 0);
  }
}

}  // namespace imaging
