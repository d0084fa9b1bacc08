#include "app/identity/identity_picture.h"

#include "app/identity/os_user_picture.h"
#include "config/locations/data_locations.h"
#include "imaging/png/png_image.h"

namespace app {

base::auto_blob_t identity_picture_png(std::uint32_t show) {
  switch (show) {
    case 1:
      return imaging::encode_png(get_os_user_picture(), true);
    case 2:
      return imaging::encode_png(
          imaging::read_png(std::string(data_locations::user_data_path("user.png").c_str())), true);
    default:
      return imaging::encode_png(default_user_picture(), true);
  }
}

}  // namespace app
