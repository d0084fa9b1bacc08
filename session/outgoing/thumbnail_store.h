#pragma once
// Storing the peer's thumbnail: the PNG under its address-book name and,
// beside it with ".ico" appended, an ICO container holding one 64 x 64
// PNG. Each file is written to a new file beside it and renamed over the
// old one, so a reader never sees half a picture and a link put in its
// place is replaced, not followed.

#include <cstdint>
#include <string>

#include "base/memory/blob.h"

namespace app {

inline constexpr std::int32_t thumbnail_icon_side = 64;

// The ICO container of one PNG of `side` x `side` pixels.
base::auto_blob_t ico_of_png(const base::auto_blob_t& png, std::int32_t side);

// The peer's picture (PNG bytes) at `path` and, when they decode, its
// icon; false, and nothing written, for none or for bytes that reach the
// file limit.
bool store_thumbnail(const std::string& path, const base::auto_blob_t& png);
// The icon of the picture already at `path` (one written from the screen).
bool store_thumbnail_icon(const std::string& path);

}  // namespace app
