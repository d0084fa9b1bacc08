#include "platform/display/desktop_picture.h"

#include <gtest/gtest.h>
// After gtest: Xlib defines None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/display_test_util.h"
#include "platform/environment_test_util.h"
#include "platform/xvfb_test_util.h"

namespace platform {
namespace {

// A 24-bit background pixmap, red left of x = 100 and blue right of it,
// announced as the desktop's; it lives as long as the client.
class background_client_t {
 public:
  explicit background_client_t(const char* property) : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    const Window root = DefaultRootWindow(display_);
    const Pixmap pixmap = XCreatePixmap(display_, root, 320, 200, 24);
    GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    XSetForeground(display_, gc, 0xFF0000);
    XFillRectangle(display_, pixmap, gc, 0, 0, 100, 200);
    XSetForeground(display_, gc, 0x0000FF);
    XFillRectangle(display_, pixmap, gc, 100, 0, 220, 200);
    XFreeGC(display_, gc);
    const unsigned long id = pixmap;
    XChangeProperty(display_, root, XInternAtom(display_, property, False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display_, False);
  }
  ~background_client_t() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

TEST(DesktopPicture, TheAnnouncedBackgroundInItsColours) {
  test::xvfb_server_t server("320x200x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  EXPECT_FALSE(x11_desktop_picture());
  background_client_t client("ESETROOT_PMAP_ID");
  ASSERT_TRUE(client.ok());
  const std::optional<desktop_picture_t> picture = x11_desktop_picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 320);
  EXPECT_EQ(picture->height, 200);
  const std::uint8_t* red = picture->pixels.data() + (10 * 320 + 5) * 4;
  EXPECT_EQ(red[0], 0);
  EXPECT_EQ(red[2], 255);
  const std::uint8_t* blue = picture->pixels.data() + (10 * 320 + 200) * 4;
  EXPECT_EQ(blue[0], 255);
  EXPECT_EQ(blue[2], 0);
}

TEST(DesktopPicture, CutToTheMainMonitor) {
  test::xvfb_server_t server("320x200x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  background_client_t client("_XROOTPMAP_ID");
  ASSERT_TRUE(client.ok());
  scripted_display_source_t displays;
  display_info_t side;
  side.x = 0, side.width = 90, side.height = 200;
  display_info_t main;
  main.is_main = true;
  main.x = 150, main.y = 20, main.width = 100, main.height = 50;
  displays.displays = {side, main};
  const std::optional<desktop_picture_t> picture = x11_desktop_picture();
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 100);
  EXPECT_EQ(picture->height, 50);
  EXPECT_EQ(picture->pixels[0], 255);  // blue: right of x = 100
}

TEST(DesktopPicture, NoServerNoPicture) {
  test::scoped_env_t display("DISPLAY", ":99999");
  EXPECT_FALSE(x11_desktop_picture());
}

}  // namespace
}  // namespace platform
