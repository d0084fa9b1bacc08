#include "platform/paint_test_util.h"
#include "platform/x11/x_client_test_util.h"

namespace platform::test {

bool fill_root_rect(int x, int y, int width, int height, std::uint32_t rgb) {
  x_client_t client;
  if (client.display() == nullptr) return false;
  client.fill(x, y, width, height, rgb);
  return true;
}

struct painted_window_t::client_t {
  x_client_t x;
};

painted_window_t::painted_window_t(int x, int y, int width, int height, std::uint32_t rgb)
    : client_(std::make_unique<client_t>()) {
  if (client_->x.display() == nullptr) return;
  id_ = client_->x.create_window(x, y, width, height, rgb);
}

painted_window_t::~painted_window_t() {
  if (id_ != 0) {
    XDestroyWindow(client_->x.display(), static_cast<Window>(id_));
    XSync(client_->x.display(), False);
  }
}

}  // namespace platform::test
