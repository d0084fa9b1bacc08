#include "platform/paint_test_util.h"
#include "platform/x11/x_client_test_util.h"

namespace platform::test {

bool fill_root_rect(int x, int y, int width, int height, std::uint32_t rgb) {
  x_client_t client;
  if (client.display() == nullptr) return false;
  client.fill(x, y, width, height, rgb);
  return true;
}

}  // namespace platform::test
