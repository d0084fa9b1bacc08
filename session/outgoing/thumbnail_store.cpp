#include "session/outgoing/thumbnail_store.h"

#include <string_view>

#include "base/files/atomic_file.h"
#include "base/logging/logger.h"
#include "imaging/png/png_image.h"
#include "session/outgoing/thumbnail_request.h"

namespace app {
namespace {

void put_u16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* at, std::uint32_t value) {
  put_u16(at, value & 0xFFFF);
  put_u16(at + 2, value >> 16);
}

std::string_view view_of(const base::auto_blob_t& blob) {
  return {reinterpret_cast<const char*>(blob.data()), blob.size()};
}

bool replace(const std::string& path, const base::auto_blob_t& bytes) {
  const int error = base::replace_file_atomically(path.c_str(), {view_of(bytes)}, 0644);
  if (error != 0)
    base::logger_t("session.thumbnail").warning("%s not written: errno %d", path.c_str(), error);
  return error == 0;
}

bool store_icon_of(const std::string& path, const imaging::image_t& picture) {
  const base::auto_blob_t icon_png =
      imaging::encode_png(imaging::stretched(picture, thumbnail_icon_side, thumbnail_icon_side));
  return replace(path + ".ico", ico_of_png(icon_png, thumbnail_icon_side));
}

}  // namespace

base::auto_blob_t ico_of_png(const base::auto_blob_t& png, std::int32_t side) {
  // ICONDIR (reserved, type 1, one image) and its ICONDIRENTRY, little-endian.
  constexpr std::uint32_t header_size = 6 + 16;
  base::auto_blob_t out(header_size + png.size());
  std::uint8_t* at = out.data();
  put_u16(at, 0);
  put_u16(at + 2, 1);
  put_u16(at + 4, 1);
  at[6] = static_cast<std::uint8_t>(side >= 256 ? 0 : side);
  at[7] = static_cast<std::uint8_t>(side >= 256 ? 0 : side);
  at[8] = 0;  // no palette
  at[9] = 0;
  put_u16(at + 10, 1);   // colour planes
  put_u16(at + 12, 32);  // bits per pixel
  put_u32(at + 14, png.size());
  put_u32(at + 18, header_size);
  if (png.size() != 0) std::copy(png.data(), png.data() + png.size(), at + header_size);
  return out;
}

bool store_thumbnail(const std::string& path, const base::auto_blob_t& png) {
  if (path.empty() || png.size() == 0 || png.size() >= thumbnail_file_limit) return false;
  if (!replace(path, png)) return false;
  try {
    store_icon_of(path, imaging::decode_png(png.data(), png.size()));
  } catch (const base::exception_t& failure) {
    base::logger_t("session.thumbnail").warning("no icon of %s: %s", path.c_str(), failure.what());
  }
  return true;
}

bool store_thumbnail_icon(const std::string& path) {
  if (path.empty()) return false;
  try {
    return store_icon_of(path, imaging::read_png(path));
  } catch (const base::exception_t& failure) {
    base::logger_t("session.thumbnail").warning("no icon of %s: %s", path.c_str(), failure.what());
    return false;
  }
}

}  // namespace app
