// The session windows on an X server of the test's own (Xvfb, Qt's xcb
// platform, Mesa's GL): what a window shows is read back from the server.

#include "ui/shell/window_host.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <atomic>
#include <thread>

#include "base/threading/msg_loop.h"
#include "platform/xvfb_test_util.h"
#include "ui/session/windows/frontend_window.h"

namespace {

// One X server and one host for the binary: Qt makes its application once.
class shell_environment_t : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<platform::test::xvfb_server_t>("800x600x24");
    if (!server_->running()) return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    host_ = ui::make_window_host();
  }
  void TearDown() override {
    // Kept to the end of the process: Mesa's driver and the desktop bus
    // client of Qt's platform hold blocks of their own that only the
    // process's end gives back.
    kept_ = host_.release();
    server_.reset();
  }
  static ui::window_host_t* host() { return static_cast<ui::window_host_t*>(host_.get()); }
  static std::string problem() { return server_ ? server_->problem() : "no server"; }

 private:
  static inline std::unique_ptr<platform::test::xvfb_server_t> server_;
  static inline std::unique_ptr<app::i_window_host_t> host_;
  static inline app::i_window_host_t* kept_ = nullptr;
};

}  // namespace

// Blocks of the GL driver, the desktop bus and fontconfig that live as long
// as the process, as their libraries mean them to.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libLLVM\nleak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:"
         "libfontconfig.so\n";
}

namespace {

[[maybe_unused]] ::testing::Environment* const shell_environment =
    ::testing::AddGlobalTestEnvironment(new shell_environment_t);

// Runs the host's loop until `done` or about ten seconds passed.
bool run_until(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    shell_environment_t::host()->run_for(20000);
  }
  return done();
}

// Another client of the server: whether it may take the keyboard now (no
// window of the host holds it).
bool keyboard_free() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_grab_keyboard_reply_t* reply =
      xcb_grab_keyboard_reply(connection,
                              xcb_grab_keyboard(connection, 0, screen->root, XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr);
  const bool free = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
  xcb_flush(connection);
  xcb_disconnect(connection);
  return free;
}

class window_host_test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (shell_environment_t::host() == nullptr) {
      GTEST_SKIP() << "no X server: " << shell_environment_t::problem();
    }
    control.start("session_test");
  }
  void TearDown() override {
    if (shell_environment_t::host() != nullptr) control.stop();
  }
  // Off the main thread, as the frontend asks, while the main thread runs
  // the host's loop.
  std::unique_ptr<app::i_frontend_window_t> open() {
    std::unique_ptr<app::i_frontend_window_t> made;
    std::atomic<bool> done{false};
    std::thread asker([&] {
      app::outgoing_session_config_t config;
      config.typed_address = "123456789";
      made = shell_environment_t::host()->open_window(config);
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done.load(); }));
    asker.join();
    return made;
  }
  void close(std::unique_ptr<app::i_frontend_window_t> window) {
    std::atomic<bool> done{false};
    std::thread ender([&] {
      window->detach();
      window.reset();
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done.load(); }));
    ender.join();
  }

  base::msg_loop_t control;
};

TEST_F(window_host_test, a_frame_drawn_into_the_window_shows_pixel_for_pixel_on_the_server) {
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = shell_environment_t::host()->windows().active();
  ASSERT_NE(window, nullptr);
  ui::remote_view_t& view = window->remote_view();
  auto& panel = static_cast<ui::frontend_window_t&>(*held).panel();
  panel.show_content_state(imaging::content_state_remote_screen, 0, 0);
  ASSERT_TRUE(run_until([&] { return view.isVisible() && view.bounds().width() > 64; }));
  ASSERT_EQ(view.devicePixelRatioF(), 1.0);
  // A picture with a different colour in every column and row band, drawn
  // on another thread as the image pipeline does.
  std::thread renderer([&] {
    platform::i_render_surface_t& surface = held->surface();
    const platform::rect_t b = surface.bounds();
    surface.run_in_context([&](platform::i_render_api_t& api) {
      api.set_viewport(b.width(), b.height());
      api.clear(0, 0, 0, 1);
      for (int x = 0; x < 64; ++x) {
        for (int y = 0; y < 4; ++y) {
          // Origin bottom left: the band of rows y * 8 to y * 8 + 7 from the top.
          const auto top = static_cast<float>(b.height() - y * 8);
          api.fill_rect(static_cast<float>(x), top - 8, static_cast<float>(x + 1), top,
                        static_cast<float>(x) / 63.0f, static_cast<float>(y) / 3.0f, 0.5f, 1);
        }
      }
    });
    surface.present();
  });
  renderer.join();
  const QImage drawn = view.shown_frame();
  ASSERT_FALSE(drawn.isNull());
  // The top-level window is the server's: the view is no window of its own.
  const QPoint at = view.mapTo(window, QPoint(0, 0));
  QImage read;
  ASSERT_TRUE(run_until([&] {
    read = QGuiApplication::primaryScreen()
               ->grabWindow(window->winId(), at.x(), at.y(), 64, 32)
               .toImage()
               .convertToFormat(QImage::Format_RGB32);
    return read.width() == 64 && read.height() == 32 && read.pixel(63, 31) == drawn.pixel(63, 31);
  }));
  int differing = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) differing += read.pixel(x, y) != drawn.pixel(x, y);
  }
  EXPECT_EQ(differing, 0);
  EXPECT_NE(read.pixel(0, 0), read.pixel(1, 0));
  EXPECT_NE(read.pixel(0, 0), read.pixel(0, 8));
  close(std::move(held));
}

TEST_F(window_host_test, closing_the_window_lets_go_of_the_keyboard) {
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = shell_environment_t::host()->windows().active();
  ASSERT_NE(window, nullptr);
  window->set_capture_settings({true, false});
  auto& panel = static_cast<ui::frontend_window_t&>(*held).panel();
  panel.show_content_state(imaging::content_state_remote_screen, 0, 0);
  window->activateWindow();
  ASSERT_TRUE(run_until([&] { return window->keyboard().captured(); }));
  EXPECT_EQ(shell_environment_t::host()->grab().count(), 1u);
  EXPECT_TRUE(run_until([] { return !keyboard_free(); }));
  window->close();
  ASSERT_TRUE(run_until([&] { return !window->keyboard().captured(); }));
  EXPECT_EQ(shell_environment_t::host()->grab().count(), 0u);
  EXPECT_TRUE(run_until([] { return keyboard_free(); }));
  close(std::move(held));
}

}  // namespace
