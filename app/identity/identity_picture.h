#pragma once
// The picture the own identity shows, as `own_identity_t` asks for it.

#include <cstdint>

#include "base/memory/blob.h"

namespace app {

// PNG bytes for "tq.privacy.image.show": 1 the OS user's picture, 2
// "user.png" in the user data folder, anything else the default user
// picture. Throws base::exception_t when the picture cannot be made.
base::auto_blob_t identity_picture_png(std::uint32_t show);

}  // namespace app
