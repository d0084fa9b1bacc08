#pragma once
// The main display's desktop picture as a format-1 image, for the own tile
// of the address book. The platform's answer may hang on a display server
// that does not reply, so it is waited for at most `limit`.

#include <chrono>
#include <functional>
#include <optional>

#include "imaging/image/image.h"
#include "platform/display/desktop_picture.h"

namespace imaging {

using desktop_source_t = std::function<std::optional<platform::desktop_picture_t>()>;

// No pixels without a user at the console (asked first, without waiting),
// without a picture, or when the source has not answered within `limit`.
image_t desktop_picture(desktop_source_t source = platform::x11_desktop_picture,
                        std::chrono::milliseconds limit = std::chrono::seconds(2));

}  // namespace imaging
