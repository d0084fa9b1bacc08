#pragma once
// The picture of the logged-in operating-system user: "~/.face" when it is
// the user's own regular PNG file of a sane size, else the built-in default
// user picture; always 100 x 100 pixels.

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/image/image.h"

namespace app {

// "~/.face" larger than this is not read.
inline constexpr std::size_t max_face_bytes = 1024 * 1024;
inline constexpr std::int32_t os_user_picture_side = 100;

// The process's own user, from the home the user database gives.
imaging::image_t get_os_user_picture();
// The picture of the user `uid` whose home is `home`.
imaging::image_t os_user_picture_of(const std::string& home, std::uint32_t uid);
// The built-in default user picture at its own size.
imaging::image_t default_user_picture();

}  // namespace app
