#include "app/identity/os_user_picture.h"

#include "base/error/exception.h"
#include "base/logging/logger.h"
#include "imaging/png/png_image.h"
#include "platform/home_dir.h"
#include "platform/small_file.h"

namespace app {

// Compiled in from resources/pictures/default_user.png.
extern const std::uint8_t default_user_png[];
extern const std::size_t default_user_png_size;

namespace {

imaging::image_t face_of(const std::string& home, std::uint32_t uid) {
  if (home.empty()) return imaging::image_t();
  const auto bytes = platform::read_owned_file(home + "/.face", uid, max_face_bytes);
  if (!bytes || bytes->empty()) return imaging::image_t();
  try {
    return imaging::decode_png(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  } catch (const base::exception_t& e) {
    base::logger_t("os_user_picture").info("~/.face is no picture (%s)", e.what());
    return imaging::image_t();
  }
}

}  // namespace

imaging::image_t default_user_picture() {
  return imaging::decode_png(default_user_png, default_user_png_size);
}

imaging::image_t os_user_picture_of(const std::string& home, std::uint32_t uid) {
  imaging::image_t picture = face_of(home, uid);
  if (!picture.has_pixels() || picture.width() <= 0 || picture.height() <= 0)
    picture = default_user_picture();
  return imaging::stretched(picture, os_user_picture_side, os_user_picture_side);
}

imaging::image_t get_os_user_picture() {
  return os_user_picture_of(platform::home_directory(), platform::process_identity().uid);
}

}  // namespace app
