// The session windows on an X server of the test's own (Xvfb, Qt's xcb
// platform, Mesa's GL): what a window shows is read back from the server.

#include "ui/shell/window_host.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <xcb/xcb.h>

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QKeySequence>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/frontend/frontend_test_util.h"
#include "app/frontend/linked_frontend_test_util.h"
#include "app/frontend/roster_manager.h"
#include "app/ipc/ipc_test_util.h"
#include "base/files/temp_dir_test_util.h"
#include "base/threading/msg_loop.h"
#include "config/builtin/builtin_defaults.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"
#include "imaging/render/gl_screen_renderer.h"
#include "platform/executable.h"
#include "platform/xvfb_test_util.h"
#include "supportqueue/queue_component.h"
#include "supportqueue/queue_frontend.h"
#include "ui/accept/queue/request_sheet.h"
#include "ui/accept/queue/wait_view.h"
#include "ui/main/addressbook/address_book_window.h"
#include "ui/main/addressbook/roster_requests_test_util.h"
#include "ui/main/alias_panel.h"
#include "ui/main/connection_panel.h"
#include "ui/main/own_desk_panel.h"
#include "ui/session/toolbar/fake_controller_test_util.h"
#include "ui/session/toolbar/feature_availability.h"
#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_chat_test_util.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/frontend_window.h"
#include "ui/settings/identity_page.h"
#include "ui/settings/permissions_page.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

// The desktop's sleep hold as the host sees it; the tests read it.
class fake_inhibitor_t final : public platform::i_sleep_inhibitor_t {
 public:
  bool hold(bool) override {
    if (!held_) ++holds;
    held_ = true;
    return true;
  }
  void release() override { held_ = false; }
  bool held() const override { return held_; }

  static inline std::atomic<bool> held_{false};
  static inline std::atomic<int> holds{0};
};

// Every library loaded so far, and Mesa's GL drivers, stay loaded to the
// end. A library with thread-local blocks unloaded mid-run (the GL driver
// goes with its display) leaves the leak checker's record of those blocks
// pointing at freed memory, and its scan at exit then crashed.
void hold_libraries() {
  for (const char* lib :
       {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    ::dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  }
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name != nullptr && *info->dlpi_name != '\0') {
          ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

// After each test too: what a test loaded stays.
class library_holder_t : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { hold_libraries(); }
};

// One X server and one host for the binary: Qt makes its application once.
class shell_environment_t : public ::testing::Environment {
 public:
  void SetUp() override {
    hold_libraries();
    ::testing::UnitTest::GetInstance()->listeners().Append(new library_holder_t);
    server_ = std::make_unique<platform::test::xvfb_server_t>("800x600x24");
    if (!server_->running()) return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    host_ = ui::make_window_host(std::make_unique<fake_inhibitor_t>());
    hold_libraries();
  }
  void TearDown() override {
    host_.reset();
    server_.reset();
  }
  static ui::window_host_t* host() { return static_cast<ui::window_host_t*>(host_.get()); }
  static std::string problem() { return server_ ? server_->problem() : "no server"; }

 private:
  static inline std::unique_ptr<platform::test::xvfb_server_t> server_;
  static inline std::unique_ptr<app::i_window_host_t> host_;
};

}  // namespace

// Blocks of the GL driver, the desktop bus and fontconfig that live as long
// as the process, as their libraries mean them to (as in the executable).
// ThreadSanitizer builds: Qt's desktop bus thread hands its events over
// with Qt's own synchronisation, which the sanitizer cannot see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\nrace:libQt6DBus.so\nmutex:libX11.so\nrace:swrast_dri.so\n"
         "mutex:swrast_dri.so\n";
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa and Qt reach their thread-locals through __tls_get_addr, and GCC 12's
// sanitizer runtime can take such a block for one with an old glibc header,
// handing the leak checker a bogus range that kills its tracer at exit. Weak:
// the GL renderer's object, should a test link it, says the same.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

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

// A connection of the test's own to the server; null when there is none.
xcb_connection_t* own_connection() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) == 0) return connection;
  xcb_disconnect(connection);
  return nullptr;
}

// Another client of the server: whether it may take the keyboard now (no
// window of the host holds it).
bool keyboard_free() {
  xcb_connection_t* connection = own_connection();
  if (connection == nullptr) return false;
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

// `window` is the highest of the root's children that are mapped (no
// window manager: the windows are the root's children).
bool on_top(WId window) {
  xcb_connection_t* connection = own_connection();
  if (connection == nullptr) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  xcb_query_tree_reply_t* tree =
      xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
  xcb_window_t top = 0;
  if (tree != nullptr) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && top == 0; --i) {
      xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
          connection, xcb_get_window_attributes(connection, children[i]), nullptr);
      if (attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
        top = children[i];
      std::free(attributes);
    }
  }
  std::free(tree);
  xcb_disconnect(connection);
  return top == static_cast<xcb_window_t>(window);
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
  std::unique_ptr<app::i_frontend_window_t> open(const char* address = "123456789",
                                                 std::uint32_t flags = 0) {
    std::unique_ptr<app::i_frontend_window_t> made;
    std::atomic<bool> done{false};
    std::thread asker([&] {
      app::outgoing_session_config_t config;
      config.typed_address = address;
      config.panel_flags = flags;
      made = shell_environment_t::host()->open_window(config);
      done = true;
    });
    EXPECT_TRUE(run_until([&] { return done.load(); }));
    asker.join();
    return made;
  }
  // The window that shows `held`'s panel: under load another window's late
  // activation may come between opening this one and asking for the active.
  static ui::window_controller_t* window_of(app::i_frontend_window_t& held) {
    const ui::panel_view_t* view = static_cast<ui::frontend_window_t&>(held).panel().view();
    for (const auto& window : shell_environment_t::host()->windows().windows()) {
      if (&window->panel_view() == view) return window.get();
    }
    return nullptr;
  }
  // What a wait for a window's content saw, for its failure message.
  static std::string describe(ui::window_controller_t* window) {
    const auto& list = shell_environment_t::host()->windows();
    return "the window shows content " + std::to_string(static_cast<int>(window->content())) +
           ", " + std::to_string(list.windows().size()) + " windows, the active one " +
           (list.active() == window ? "this" : "another");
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

TEST_F(window_host_test,
       a_frame_of_the_image_pipeline_shows_pixel_for_pixel_at_one_to_one_also_resized) {
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  ui::remote_view_t& view = window->remote_view();
  static_cast<ui::frontend_window_t&>(*held).panel().show_content_state(
      imaging::content_state_remote_screen, 0, 0);
  ASSERT_TRUE(run_until([&] { return view.isVisible() && view.bounds().width() > 64; }));
  // The session's renderer, as the remote image drives it: the write image
  // of a viewport filled, committed and drawn on the image's own thread,
  // which presents from inside its drawing.
  constexpr int w = 96;
  constexpr int h = 48;
  base::auto_acquire_t<imaging::gl_screen_renderer_t> renderer(
      new imaging::gl_screen_renderer_t(&held->surface(), imaging::scale_unscaled));
  std::atomic<bool> drawn{false};
  std::thread pipeline([&] {
    renderer->set_viewport_count(1);
    renderer->set_viewport_size(0, {w, h});
    renderer->layout();
    imaging::image_t image = renderer->lock_viewport_image(1, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = image.pixel(x, y);
        p[0] = static_cast<std::uint8_t>(x * 2);
        p[1] = static_cast<std::uint8_t>(y * 5);
        p[2] = static_cast<std::uint8_t>(x + y);
        p[3] = 255;
      }
    }
    for (std::uint32_t by = 0; by < 3; ++by) {
      for (std::uint32_t bx = 0; bx < 6; ++bx) renderer->mark_block_dirty(0, bx, by);
    }
    renderer->commit_frame(0);
    renderer->draw_viewport(0);
    drawn = true;
  });
  const bool finished = run_until([&] { return drawn.load(); });
  // A drawing that never ends (its present waiting for itself) fails here.
  if (!finished) pipeline.detach();
  ASSERT_TRUE(finished);
  pipeline.join();
  const auto expected = [](int x, int y) {
    return qRgb((x + y) & 0xff, (y * 5) & 0xff, (x * 2) & 0xff);
  };
  // The picture as the server holds it, in the middle of the view at 1:1.
  const auto differing = [&] {
    const platform::rect_t b = view.bounds();
    const QPoint origin = view.mapTo(window, QPoint((b.width() - w) / 2, (b.height() - h) / 2));
    const QImage read = QGuiApplication::primaryScreen()
                            ->grabWindow(window->winId(), origin.x(), origin.y(), w, h)
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    if (read.width() != w || read.height() != h) return -1;
    int count = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) count += read.pixel(x, y) != expected(x, y);
    }
    return count;
  };
  EXPECT_TRUE(run_until([&] { return differing() == 0; })) << differing();
  // A new size of the window is a new drawing frame: the session's redraw
  // shows the same picture there, centred anew, without a frame from the
  // peer.
  control.send(base::ret_method_t<void>([&] {
    held->attach({nullptr,
                  nullptr,
                  &control,
                  nullptr,
                  [&] { renderer->surface_changed(); },
                  nullptr,
                  {},
                  {},
                  {}});
  }));
  // The window takes the session's redraw on the main queue.
  ASSERT_TRUE(run_until([] { return platform::main_queue().posted_count() == 0; }));
  window->resize(window->width() - 100, window->height() - 60);
  EXPECT_TRUE(run_until([&] { return differing() == 0; })) << differing();
  renderer = nullptr;
  close(std::move(held));
}

// At original size a remote screen larger than the view starts at its top
// left and gets scroll bars over the view's edges, which leave the view its
// size, show while the picture moves and go a moment later; dragging one
// moves the picture, the pointer then lands on the pixel it is over, and a
// move near an edge scrolls (edge scrolling). Scaled to fit, nothing scrolls.
TEST_F(window_host_test, a_picture_larger_than_the_view_at_original_size_scrolls_by_its_bars) {
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  window->resize(480, 360);
  window->set_edge_scroll(true);
  ui::remote_view_t& view = window->remote_view();
  static_cast<ui::frontend_window_t&>(*held).panel().show_content_state(
      imaging::content_state_remote_screen, 0, 0);
  ASSERT_TRUE(run_until([&] { return view.isVisible() && view.bounds().width() > 64; }));
  const int view_width = view.bounds().width();
  const int view_height = view.bounds().height();
  constexpr int w = 1600;
  constexpr int h = 1200;
  base::auto_acquire_t<imaging::gl_screen_renderer_t> renderer(
      new imaging::gl_screen_renderer_t(&held->surface(), imaging::scale_unscaled));
  ui::testing::fake_session_t input;
  app::window_session_t session{&input, &input, &control, {}, {}, nullptr, {}, {}, {}};
  session.map_point = [&](std::int32_t& x, std::int32_t& y) {
    if (!renderer) return false;
    base::point_t point{x, y};
    const bool inside = renderer->map_view_point(point);
    x = point.x;
    y = point.y;
    return inside;
  };
  session.surface_changed = [&] {
    if (renderer) renderer->surface_changed();
  };
  // The window may ask after the renderer went, as the session's screen
  // answers then.
  session.scroll_state = [&](std::int32_t& x, std::int32_t& y, std::int32_t& rx, std::int32_t& ry) {
    if (!renderer) return false;
    const base::point_t offset = renderer->scroll_state(nullptr, nullptr);
    const base::point_t range = renderer->scroll_range();
    x = offset.x;
    y = offset.y;
    rx = range.x;
    ry = range.y;
    return true;
  };
  session.scroll_to = [&](float fx, float fy) {
    if (!renderer || !renderer->set_scroll_position(fx, fy)) return false;
    renderer->redraw();
    return true;
  };
  ui::remote_scroll_bars_t& bars = window->remote_scroll_bars();
  // Shown until told otherwise, so a slow loop cannot miss the first showing.
  bars.set_shown_ms(600000);
  control.send(base::ret_method_t<void>([&] { held->attach(session); }));
  std::atomic<bool> drawn{false};
  std::thread pipeline([&] {
    renderer->set_viewport_count(1);
    renderer->set_viewport_size(0, {w, h});
    renderer->layout();
    imaging::image_t image = renderer->lock_viewport_image(1, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        std::uint8_t* p = image.pixel(x, y);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x / 8);
        p[3] = 255;
      }
    }
    renderer->commit_frame(0);
    renderer->draw_viewport(0);
    drawn = true;
  });
  const bool finished = run_until([&] { return drawn.load(); });
  if (!finished) pipeline.detach();
  ASSERT_TRUE(finished);
  pipeline.join();
  QScrollBar& across = bars.horizontal();
  QScrollBar& down = bars.vertical();
  // The new overhang shows the bars, over the view, which keeps its size;
  // the picture starts at its top left.
  ASSERT_TRUE(run_until([&] { return across.isVisible() && down.isVisible(); }));
  EXPECT_EQ(view.bounds().width(), view_width);
  EXPECT_EQ(view.bounds().height(), view_height);
  EXPECT_EQ(across.maximum(), w - view_width);
  EXPECT_EQ(down.maximum(), h - view_height);
  EXPECT_EQ(renderer->scroll_state(nullptr, nullptr), (base::point_t{0, 0}));
  EXPECT_EQ(across.value(), 0);
  EXPECT_EQ(down.value(), 0);
  bars.set_shown_ms(300);  // restarts the running timer
  EXPECT_TRUE(run_until([&] { return !across.isVisible() && !down.isVisible(); }));

  // Dragged, the picture moves and the bars show again; a click lands on
  // the remote pixel under the pointer.
  bars.set_shown_ms(600000);
  across.setValue(across.maximum());
  down.setValue(down.maximum() / 2);
  EXPECT_EQ(renderer->scroll_state(nullptr, nullptr).x, across.maximum());
  EXPECT_NEAR(renderer->scroll_state(nullptr, nullptr).y, down.maximum() / 2, 1);
  EXPECT_TRUE(run_until([&] { return across.isVisible(); }));
  const base::point_t offset = renderer->scroll_state(nullptr, nullptr);
  const double ratio = view.devicePixelRatioF();
  const QPoint middle(static_cast<int>(view_width / 2 / ratio),
                      static_cast<int>(view_height / 2 / ratio));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(middle), view.mapToGlobal(QPointF(middle)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &press);
  const std::string expected = "pointer 1 " + std::to_string(offset.x + view_width / 2) + "," +
                               std::to_string(offset.y + view_height / 2);
  EXPECT_TRUE(run_until([&] {
    const std::vector<std::string> calls = input.calls();
    return std::find(calls.begin(), calls.end(), expected) != calls.end();
  })) << expected
      << " " << ::testing::PrintToString(input.calls());

  // Back at the left, a move into the right edge's zone scrolls to the
  // right end.
  across.setValue(0);
  ASSERT_EQ(renderer->scroll_state(nullptr, nullptr).x, 0);
  for (const int x : {view_width / 2, view_width - 10}) {
    const QPointF at(x / ratio, middle.y());
    QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
  }
  EXPECT_EQ(renderer->scroll_state(nullptr, nullptr).x, w - view_width);

  renderer->set_scale_mode(imaging::scale_shrink);
  renderer->draw_viewport(0);
  bars.refresh();
  EXPECT_EQ(bars.view_mode(), 1u);
  EXPECT_TRUE(run_until([&] { return !across.isVisible() && !down.isVisible(); }));
  renderer = nullptr;
  close(std::move(held));
}

TEST_F(window_host_test, keys_typed_under_a_layout_with_dead_keys_reach_the_session_composed) {
  // German: the key right of the zero row's end (X code 21) is a dead acute.
  if (std::system("setxkbmap -layout de 2>/dev/null") != 0) GTEST_SKIP() << "no setxkbmap";
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  ui::testing::fake_session_t session;
  control.send(base::ret_method_t<void>([&] {
    held->attach({&session, &session, &control, {}, {}, nullptr, {}, {}, {}});
  }));
  static_cast<ui::frontend_window_t&>(*held).panel().show_content_state(
      imaging::content_state_remote_screen, 0, 0);
  window->activateWindow();
  ASSERT_TRUE(run_until([&] { return window->isActiveWindow() && window->keyboard().captured(); }));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const auto type = [&](const std::vector<unsigned>& codes) {
    for (const unsigned code : codes) {
      XTestFakeKeyEvent(display, code, True, 0);
      XTestFakeKeyEvent(display, code, False, 0);
    }
    XSync(display, False);
  };
  using record_t = ui::testing::fake_session_t::key_t;
  constexpr std::uint16_t up = app::key_event_t::flag_key_up;
  constexpr std::uint8_t op_char = app::key_event_t::op_char;
  const std::vector<record_t> expected = {
      {op_char, 0, 'a'}, {op_char, up, 'a'}, {op_char, 0, 0xe9}, {op_char, up, 0xe9}};
  // One key, then the dead key and its letter, at a typist's pace: Qt hands
  // over a composed text at once, ahead of keys it has not delivered yet.
  type({38});
  run_until([&] { return session.keys().size() >= 2; });
  type({21, 26});
  XCloseDisplay(display);
  run_until([&] { return session.keys().size() >= expected.size(); });
  // And nothing more arrives for the dead key.
  shell_environment_t::host()->run_for(200000);
  control.send(base::ret_method_t<void>([] {}));
  EXPECT_EQ(session.keys(), expected);
  [[maybe_unused]] const int restored = std::system("setxkbmap -layout us 2>/dev/null");
  window->close();
  close(std::move(held));
}

TEST_F(window_host_test, the_desktop_stays_awake_while_a_window_shows_a_session) {
  ui::window_host_t& host = *shell_environment_t::host();
  const auto attach = [&](app::i_frontend_window_t& window, ui::testing::fake_session_t& session) {
    control.send(base::ret_method_t<void>([&] {
      window.attach({&session, &session, &control, nullptr, nullptr, nullptr, {}, {}, {}});
    }));
  };
  const int holds_before = fake_inhibitor_t::holds.load();
  ui::testing::fake_session_t first_session;
  std::unique_ptr<app::i_frontend_window_t> first = open();
  ASSERT_NE(first, nullptr);
  attach(*first, first_session);
  ASSERT_TRUE(run_until([] { return fake_inhibitor_t::held_.load(); }));
  // A second session replaces the first in the same window: one hold for
  // both, kept until the last goes.
  ui::testing::fake_session_t second_session;
  std::unique_ptr<app::i_frontend_window_t> second = open();
  ASSERT_NE(second, nullptr);
  attach(*second, second_session);
  ASSERT_TRUE(run_until([&] { return host.activity().count() == 2; }));
  close(std::move(first));
  EXPECT_TRUE(fake_inhibitor_t::held_.load());
  // The user closes the window: the hold goes with the session it showed.
  ui::window_controller_t* window = host.windows().active();
  ASSERT_NE(window, nullptr);
  window->close();
  EXPECT_TRUE(run_until([&] { return second_session.count("close") == 1; }));
  close(std::move(second));
  EXPECT_FALSE(fake_inhibitor_t::held_.load());
  EXPECT_EQ(host.activity().count(), 0u);
  EXPECT_EQ(fake_inhibitor_t::holds.load(), holds_before + 1);
  // A session the frontend ends, its window left open, lets go too.
  std::unique_ptr<app::i_frontend_window_t> third = open();
  ASSERT_NE(third, nullptr);
  ui::testing::fake_session_t third_session;
  attach(*third, third_session);
  ASSERT_TRUE(run_until([] { return fake_inhibitor_t::held_.load(); }));
  close(std::move(third));
  EXPECT_FALSE(fake_inhibitor_t::held_.load());
}

// The program's own defaults and a user.conf of the test's: the shell reads
// more of them once its settings are known.
struct frontend_settings_t {
  frontend_settings_t() {
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
    provider.add_layer(
        config::config_location_user,
        std::make_unique<config::config_file_layer_t>((dir.path() + "/user.conf").c_str(), false));
  }
  // A test that ends at a failed assertion leaves the host holding these;
  // the host must not read them once they are gone.
  ~frontend_settings_t() { shell_environment_t::host()->use_settings(nullptr); }
  frontend_settings_t(const frontend_settings_t&) = delete;
  frontend_settings_t& operator=(const frontend_settings_t&) = delete;
  const config::builtin_text_t defaults = config::config_builtin_defaults();
  base::test::temp_dir_t dir;
  config::config_provider_t provider;
};

TEST_F(window_host_test, the_frame_a_window_is_left_with_is_the_next_new_windows) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  config::config_provider_t& settings = frontend_settings.provider;
  host.use_settings(&settings);
  std::unique_ptr<app::i_frontend_window_t> held = open("frame one", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  // By its address: the desktop's activations may change the active one.
  ui::window_controller_t* window = host.windows().window_for("frame one");
  ASSERT_NE(window, nullptr);
  // The X server answers a resize later, and a configure of the size before
  // may still come in and undo it: the size must hold over a few turns.
  window->resize(431, 327);
  int held_turns = 0;
  ASSERT_TRUE(run_until([&] {
    if (window->size() == QSize(431, 327)) return ++held_turns >= 5;
    held_turns = 0;
    window->resize(431, 327);
    return false;
  }));
  close(std::move(held));
  // The frontend stops: the frames are kept before the settings go.
  host.use_settings(nullptr);
  host.use_settings(&settings);
  held = open("frame two", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* next = host.windows().window_for("frame two");
  ASSERT_NE(next, nullptr);
  EXPECT_NE(next, window);
  EXPECT_TRUE(run_until([&] { return next->size() == QSize(431, 327); }));
  close(std::move(held));
  host.use_settings(nullptr);
}

TEST_F(window_host_test, the_new_tab_button_opens_a_window_with_the_connection_panel) {
  ui::window_host_t& host = *shell_environment_t::host();
  std::unique_ptr<app::i_frontend_window_t> held = open("new tab", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  ui::session_toolbar_t* toolbar = window->session_toolbar();
  ASSERT_NE(toolbar, nullptr);
  QToolButton* tab = toolbar->button("NewTabButton");
  ASSERT_TRUE(tab->isEnabled());
  EXPECT_TRUE(toolbar->button("accountButton")->isEnabled());
  // Their views come later: nothing offers them yet.
  for (const char* id : {"ChatButton", "WhiteboardButton"}) {
    EXPECT_FALSE(toolbar->button(id)->isEnabled()) << id;
  }
  // The shared menus open from these.
  for (const char* id : {"DisplayButton", "HamburgerButton"}) {
    EXPECT_TRUE(toolbar->button(id)->isEnabled()) << id;
  }
  const std::size_t before = host.windows().windows().size();
  tab->click();
  ASSERT_EQ(host.windows().windows().size(), before + 1);
  ui::window_controller_t* opened = host.windows().active();
  EXPECT_NE(opened, window);
  EXPECT_TRUE(opened->isVisible());
  EXPECT_EQ(opened->panel_view().stack().current_mode(), ui::content_mode_t::none);
  // A step away from the window it came from, both on the screen: never
  // exactly on top of it.
  EXPECT_TRUE(run_until([&] { return opened->pos() != window->pos(); }));
  const QRect area = opened->screen()->availableGeometry();
  EXPECT_TRUE(area.contains(opened->frameGeometry()));
  // The connection panel's relay button opens the relay popover, its menu
  // button the window's menu.
  ui::connection_panel_t* panel = nullptr;
  for (QWidget* child : opened->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<ui::connection_panel_t*>(child)) panel = found;
  }
  ASSERT_NE(panel, nullptr);
  QToolButton* relay = panel->button("onlineStateId");
  ASSERT_NE(relay, nullptr);
  EXPECT_TRUE(relay->isEnabled());
  relay->click();
  QWidget* popover = nullptr;
  EXPECT_TRUE(run_until([&] {
    popover = opened->findChild<QWidget*>("relay_popover");
    return popover != nullptr && popover->isVisible();
  }));
  if (popover != nullptr) popover->hide();
  QToolButton* menu_button = panel->button("hambyId");
  ASSERT_NE(menu_button, nullptr);
  EXPECT_TRUE(menu_button->isEnabled());
  ASSERT_NE(menu_button->menu(), nullptr);
  EXPECT_FALSE(menu_button->menu()->actions().isEmpty());
  opened->close();
  // The panel names its session in the window's title; once the session
  // ended the name goes with it.
  static_cast<ui::frontend_window_t&>(*held).panel().view()->setWindowTitle("Ada (123 456 789)");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Ada (123 456 789)"));
  close(std::move(held));
  EXPECT_TRUE(run_until([&] {
    return window->windowTitle() != QStringLiteral("Ada (123 456 789)");
  })) << window->windowTitle().toStdString();
}

TEST_F(window_host_test, the_menus_settings_and_about_open_on_the_frontends_own_settings) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  config::config_provider_t& settings = frontend_settings.provider;
  host.use_settings(&settings);
  ASSERT_NE(host.desktop(), nullptr);
  host.desktop()->open_settings();
  ui::settings_window_t* window = host.desktop()->settings_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(run_until([&] { return window->isVisible(); }));
  // No frontend linked: no system-wide service, so nothing is locked.
  EXPECT_FALSE(window->is_locked());
  EXPECT_EQ(window->selected_panel_id(), "tq.settings.general");
  EXPECT_TRUE(window->select_panel("tq.settings.perms"));
  EXPECT_EQ(window->unlock_item(), nullptr);
  // The change-password opening: the profiles' editor of the unattended
  // password, in the same window; the telemetry opening: the general page.
  host.desktop()->open_settings(ui::settings_opening_t::change_password);
  EXPECT_EQ(host.desktop()->settings_window(), window);
  EXPECT_EQ(window->selected_panel_id(), "tq.settings.perms");
  auto* perms = dynamic_cast<ui::permissions_page_t*>(window->selected_panel());
  ASSERT_NE(perms, nullptr);
  ASSERT_NE(perms->editor(), nullptr);
  perms->editor()->close();
  host.desktop()->open_settings(ui::settings_opening_t::telemetry);
  EXPECT_EQ(host.desktop()->settings_window(), window);
  EXPECT_EQ(window->selected_panel_id(), "tq.settings.general");
  host.desktop()->open_about();
  ASSERT_NE(host.desktop()->about_window(), nullptr);
  QWidget* about = host.desktop()->about_window();
  EXPECT_TRUE(run_until([&] { return about->isVisible(); }));
  // Each window opens inside the screen's available area, also when it was
  // last left below the bottom edge; a dialog without a title of its own
  // carries the product's name.
  const QRect area = about->screen()->availableGeometry();
  for (QWidget* shown : {about, static_cast<QWidget*>(window)}) {
    EXPECT_TRUE(run_until([&] { return area.contains(shown->frameGeometry()); }))
        << shown->frameGeometry().y();
    shown->hide();
    shown->move(area.left() + 100, area.bottom() - 40);
  }
  host.desktop()->open_about();
  host.desktop()->open_settings(ui::settings_opening_t::telemetry);
  for (QWidget* shown : {about, static_cast<QWidget*>(window)}) {
    EXPECT_TRUE(run_until([&] { return shown->isVisible(); }));
    EXPECT_TRUE(area.contains(shown->frameGeometry())) << shown->frameGeometry().y();
  }
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvane"));
  host.use_settings(nullptr);
}

// The open question of a link or file from outside, answered yes.
void open_and_answer_yes(ui::window_host_t& host, const std::string& text) {
  host.open_from_outside(text);
  ASSERT_NE(host.desktop(), nullptr);
  QMessageBox* question = host.desktop()->prompt().question();
  ASSERT_NE(question, nullptr) << text;
  question->defaultButton()->click();
}

TEST_F(window_host_test,
       a_link_to_a_shown_session_brings_its_window_back_and_another_kind_a_new_one) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  std::vector<std::string> asked;
  app::i_window_side_t::frontend_actions_t actions;
  actions.connect = [&](const std::string& address, std::uint32_t type) {
    asked.push_back(address + "/" + std::to_string(type));
  };
  host.use_frontend_actions(actions);
  std::unique_ptr<app::i_frontend_window_t> desktop = open("123456789", ui::panel_flag_own_tab);
  ASSERT_NE(desktop, nullptr);
  // By its address: the desktop's activations may change the active one.
  ui::window_controller_t* shown = host.windows().window_for("123456789");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->session_type(), 125u);
  std::unique_ptr<app::i_frontend_window_t> other = open("987654321", ui::panel_flag_own_tab);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(host.windows().window_for("987654321"), shown);
  // The other window was last asked for; the desktop may say so later.
  host.windows().set_active(host.windows().window_for("987654321"));

  // The same address and kind: that window, no second session.
  open_and_answer_yes(host, "korvane://123456789");
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(host.windows().active(), shown);
  EXPECT_TRUE(run_until([&] { return on_top(shown->winId()); }));

  // Files to the same address: a session of its own in a new window.
  const std::size_t windows = host.windows().windows().size();
  const std::string file = frontend_settings.dir.path() + "/peer.korvaneid";
  {
    std::ofstream out(file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>type</key><string>files</string><key>id</key><string>123456789</string>"
           "</dict></plist>\n";
  }
  open_and_answer_yes(host, file);
  EXPECT_EQ(asked, std::vector<std::string>{"123456789/10"});
  // The window is made when the frontend's session opens, whichever window
  // the desktop made active meanwhile.
  host.windows().set_active(shown);
  std::unique_ptr<app::i_frontend_window_t> files;
  std::atomic<bool> made{false};
  std::thread asker([&] {
    app::outgoing_session_config_t config;
    config.typed_address = "123456789";
    config.feature_flags = 10;
    files = host.open_window(config);
    made = true;
  });
  EXPECT_TRUE(run_until([&] { return made.load(); }));
  asker.join();
  ASSERT_EQ(host.windows().windows().size(), windows + 1);
  // (The desktop's activations may still arrive: the newest window is it.)
  ui::window_controller_t* fresh = host.windows().windows().back().get();
  EXPECT_NE(fresh, shown);
  EXPECT_TRUE(fresh->claimed());
  EXPECT_EQ(fresh->session_type(), 10u);
  EXPECT_TRUE(shown->claimed());  // the desktop session kept its window
  // The desktop session's window still comes back for its link.
  open_and_answer_yes(host, "korvane://123456789");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(host.windows().active(), shown);
  // A session gone leaves its window open, but a link opens a new session.
  close(std::move(desktop));
  open_and_answer_yes(host, "korvane://123456789");
  EXPECT_EQ(asked.back(), "123456789/125");
  close(std::move(files));
  close(std::move(other));
  host.use_frontend_actions({});
  host.use_settings(nullptr);
}

TEST_F(window_host_test, a_click_on_a_chat_notification_shows_the_chat_of_that_peers_window) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  std::unique_ptr<app::i_frontend_window_t> chatting = open("555000111", ui::panel_flag_own_tab);
  ASSERT_NE(chatting, nullptr);
  ui::window_controller_t* window = host.windows().window_for("555000111");
  ASSERT_NE(window, nullptr);
  ASSERT_NE(window->session_toolbar(), nullptr);
  int chats = 0;
  // The chat view's part: the toolbar's chat item.
  const ui::session_toolbar_t::hooks_t before = window->session_toolbar()->hooks();
  ui::session_toolbar_t::hooks_t hooks = before;
  hooks.chat = [&] { ++chats; };
  window->session_toolbar()->set_hooks(hooks);
  std::unique_ptr<app::i_frontend_window_t> other = open("555000222", ui::panel_flag_own_tab);
  ASSERT_NE(other, nullptr);
  window->showMinimized();
  ui::notification_centre_t& notifications = host.desktop()->notifications();
  notifications.show_chat_message("555000111", "Ann", "hello");
  emit host.desktop()->tray().icon().messageClicked();
  EXPECT_TRUE(notifications.delivered().empty());
  EXPECT_TRUE(run_until([&] { return chats == 1; }));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->isMinimized());
  window->session_toolbar()->set_hooks(before);
  close(std::move(other));
  close(std::move(chatting));
  host.use_settings(nullptr);
}

TEST_F(window_host_test,
       a_click_on_the_tray_icon_opens_a_window_shows_the_unread_chat_or_the_windows) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  const auto shown = [&] {
    std::size_t count = 0;
    for (const auto& window : host.windows().windows()) count += window->isVisible();
    return count;
  };
  for (const auto& window : host.windows().windows()) window->hide();
  ASSERT_EQ(shown(), 0u);
  const auto click = [&] {
    emit host.desktop()->tray().icon().activated(QSystemTrayIcon::Trigger);
  };
  click();
  EXPECT_EQ(shown(), 1u);
  ui::window_controller_t* opened = host.windows().windows().back().get();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->isVisible());
  // With the badge: the first window's chat, a moment later.
  ui::window_controller_t* first = host.windows().windows().front().get();
  int chats = 0;
  const ui::session_toolbar_t::hooks_t before = first->session_toolbar()->hooks();
  ui::session_toolbar_t::hooks_t hooks = before;
  hooks.chat = [&] { ++chats; };
  first->session_toolbar()->set_hooks(hooks);
  host.desktop()->tray().set_badge(true);
  click();
  EXPECT_EQ(chats, 0);
  EXPECT_TRUE(run_until([&] { return chats == 1; }));
  EXPECT_TRUE(first->isVisible());
  first->session_toolbar()->set_hooks(before);
  // Without it: the windows come forward, minimised ones too.
  host.desktop()->tray().set_badge(false);
  first->showMinimized();
  host.windows().set_active(opened);
  click();
  EXPECT_FALSE(first->isMinimized());
  EXPECT_EQ(chats, 1);
  host.use_settings(nullptr);
}

TEST_F(window_host_test, closing_the_window_lets_go_of_the_keyboard_and_gives_back_shortcuts) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  const auto quit_shortcut = [&] {
    const QAction* quit = host.desktop()->app_menu().findChild<QAction*>("tq.menu.osx_quit");
    return quit != nullptr ? quit->shortcut() : QKeySequence(Qt::Key_Escape);
  };
  EXPECT_EQ(quit_shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  std::unique_ptr<app::i_frontend_window_t> held = open();
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  window->set_capture_settings({true, false});
  auto& panel = static_cast<ui::frontend_window_t&>(*held).panel();
  panel.show_content_state(imaging::content_state_remote_screen, 0, 0);
  window->activateWindow();
  ASSERT_TRUE(run_until([&] { return window->keyboard().captured(); }));
  EXPECT_EQ(shell_environment_t::host()->grab().count(), 1u);
  EXPECT_TRUE(run_until([] { return !keyboard_free(); }));
  // The menu, rebuilt as it opens, keeps its shortcuts aside meanwhile.
  EXPECT_TRUE(quit_shortcut().isEmpty());
  host.desktop()->reload_app_menu();
  EXPECT_TRUE(quit_shortcut().isEmpty());
  window->close();
  ASSERT_TRUE(run_until([&] { return !window->keyboard().captured(); }));
  EXPECT_EQ(shell_environment_t::host()->grab().count(), 0u);
  EXPECT_TRUE(run_until([] { return keyboard_free(); }));
  EXPECT_EQ(quit_shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  close(std::move(held));
  host.use_settings(nullptr);
}

// A session in a window of the host whose chat runs on the session's own
// thread, as the frontend's do.
class chatting_session_t {
 public:
  chatting_session_t(base::msg_loop_t& control, std::uint32_t peer_id) : control_(control) {
    control.send(base::ret_method_t<void>([this] { thread_ = std::this_thread::get_id(); }));
    peer_.remote.client_id = peer_id;
    peer_.remote.alias = "Ann";
    chat_ = ui::testing::make_test_chat(texts_, control, thread_, settings_, peer_);
    controller_.identity_ = peer_.remote;
    controller_.chat_ = chat_.get();
    controller_.sender_ = &peer_;
  }
  // Opens the session's window and joins its chat; false when it did not.
  bool open(std::unique_ptr<app::i_frontend_window_t> window) {
    held_ = std::move(window);
    if (!held_) return false;
    control_.send(base::ret_method_t<void>([this] {
      held_->attach({&session_, &session_, &control_, nullptr, {}, &controller_, {}, {}, {}});
    }));
    return run_until([this] { return chat_window().bridge().joined(); });
  }
  ui::session_chat_window_t& chat_window() {
    return static_cast<ui::frontend_window_t&>(*held_).chat();
  }
  void peer_says(const std::string& line) {
    control_.send(
        base::ret_method_t<void>([this, line] { chat_->on_message_received(line.c_str()); }));
  }
  // As the frontend ends it: detached, the chat gone on its thread, then
  // the window's hold.
  bool end() {
    std::atomic<bool> ended{false};
    std::thread ender([&] {
      held_->detach();
      control_.send(base::ret_method_t<void>([this] { chat_.reset(); }));
      held_.reset();
      ended = true;
    });
    const bool done = run_until([&] { return ended.load(); });
    ender.join();
    return done;
  }

 private:
  base::msg_loop_t& control_;
  std::atomic<std::thread::id> thread_{};
  ui::testing::table_texts_t texts_;
  ui::testing::no_chat_log_settings_t settings_;
  ui::testing::chat_host_t peer_;
  std::unique_ptr<app::chat_session_t> chat_;
  ui::testing::fake_controller_t controller_;
  ui::testing::fake_session_t session_;
  std::unique_ptr<app::i_frontend_window_t> held_;
};

TEST_F(window_host_test, a_peer_chat_line_out_of_sight_notifies_and_its_click_opens_that_chat) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  chatting_session_t chatting(control, 555000444);
  ASSERT_TRUE(chatting.open(open("555000444", ui::panel_flag_own_tab)));
  ui::session_chat_window_t& chat_window = chatting.chat_window();
  ui::notification_centre_t& notifications = host.desktop()->notifications();
  const QString id = ui::chat_notification_id(ui::notification_role_t::frontend, "555000444");

  chatting.peer_says("are you there?");
  chatting.peer_says("hello?");
  ASSERT_TRUE(run_until([&] { return host.chats().unread_chat_lines() == 2; }));
  ASSERT_FALSE(notifications.delivered().empty());
  EXPECT_EQ(notifications.delivered().back(), id);
  EXPECT_TRUE(host.desktop()->tray().badge());

  // The message's click brings that chat forward: seen, its notification
  // and the badge go.
  emit host.desktop()->tray().icon().messageClicked();
  EXPECT_TRUE(run_until([&] { return chat_window.view().isVisible(); }));
  EXPECT_TRUE(run_until([&] { return host.chats().unread_chat_lines() == 0; }));
  EXPECT_TRUE(notifications.delivered().empty());
  EXPECT_FALSE(host.desktop()->tray().badge());
  // A line while the chat is in front tells nobody else.
  chat_window.view().activateWindow();
  if (run_until([&] { return chat_window.view().isActiveWindow(); })) {
    chatting.peer_says("there you are");
    EXPECT_TRUE(run_until([&] { return chat_window.view().table()->lines().size() == 3; }));
    EXPECT_EQ(host.chats().unread_chat_lines(), 0);
    EXPECT_TRUE(notifications.delivered().empty());
  }
  EXPECT_TRUE(chatting.end());
  host.use_settings(nullptr);
}

TEST_F(window_host_test, the_badge_goes_with_the_last_session_whose_chat_was_unread) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  chatting_session_t chatting(control, 555000555);
  ASSERT_TRUE(chatting.open(open("555000555", ui::panel_flag_own_tab)));
  chatting.peer_says("bye");
  ASSERT_TRUE(run_until([&] { return host.desktop()->tray().badge(); }));
  EXPECT_TRUE(chatting.end());
  EXPECT_FALSE(host.desktop()->tray().badge());
  EXPECT_EQ(host.chats().unread_chat_lines(), 0);
  host.desktop()->notifications().clear_chat_notifications();
  host.use_settings(nullptr);
}

// The menu bar's head items open connection windows, the toolbar toggles,
// the File menu lists the session's channels and switches them, and the
// Display menu's title follows the window's full screen whoever set it.
TEST_F(window_host_test, the_menu_bars_window_items_act_on_the_windows) {
  ui::window_host_t& host = *shell_environment_t::host();
  // The settings allow outgoing sessions: the panels have an address field.
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  std::unique_ptr<app::i_frontend_window_t> held = open("menu items", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  // By its address: a late activation of an earlier test's window (slow
  // runs, the thread sanitizer's) may have made that one the active one.
  ui::window_controller_t* window = host.windows().window_for("menu items");
  ASSERT_NE(window, nullptr);
  host.windows().set_active(window);
  ui::frontend_menu_t& bar = host.menu();
  const QList<QAction*> head = bar.file().actions();
  ASSERT_GE(head.size(), 5);

  // New tab, new window, connect in a new tab: each a window with the
  // panel; the last one's address field has the keyboard.
  const std::size_t before = host.windows().windows().size();
  std::vector<ui::window_controller_t*> opened;
  for (const int row : {0, 1, 4}) {
    head[row]->trigger();
    ASSERT_EQ(host.windows().windows().size(), before + opened.size() + 1) << row;
    opened.push_back(host.windows().active());
    EXPECT_NE(opened.back(), window);
    EXPECT_EQ(opened.back()->content(), ui::content_mode_t::none);
  }
  ui::connection_panel_t* panel = nullptr;
  for (QWidget* child : opened.back()->findChildren<QWidget*>()) {
    if (auto* found = dynamic_cast<ui::connection_panel_t*>(child)) panel = found;
  }
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->address_field(), nullptr);
  EXPECT_TRUE(run_until([&] { return panel->address_field()->hasFocus(); }));
  // Connect in a window with the panel stays there.
  host.windows().set_active(opened.front());
  head[3]->trigger();
  EXPECT_EQ(host.windows().windows().size(), before + opened.size());
  for (ui::window_controller_t* w : opened) w->close();

  // The session's channels reach the File menu; an item shows its channel.
  window->activateWindow();
  ASSERT_TRUE(run_until([&] { return bar.delegate() == window->menu_delegate(); }));
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  control.send(base::ret_method_t<void>([&] {
    held->attach({&session, &session, &control, {}, {}, &controller, {}, {}, {}});
  }));
  ASSERT_TRUE(run_until([] { return platform::main_queue().posted_count() == 0; }));
  ui::session_panel_t& shown = static_cast<ui::frontend_window_t&>(*held).panel();
  // Told again until it shows: the attach's own posts may still be on
  // their way when the queue first runs dry, and a state before them is
  // not the claimed session's.
  ASSERT_TRUE(run_until([&] {
    if (window->content() != ui::content_mode_t::remote)
      shown.show_content_state(imaging::content_state_remote_screen, 0, 0);
    return window->content() == ui::content_mode_t::remote;
  })) << describe(window);
  window->panel_view().channel_registered(0, QString());
  window->panel_view().channel_registered(1, QString());
  shown.set_channel(0);
  bar.show_desk_session_items();
  const auto channel_items = [&] {
    bar.file().rebuild();
    std::vector<QAction*> items;
    for (QAction* a : bar.file().actions()) {
      if (a->isCheckable()) items.push_back(a);
    }
    return items;
  };
  ASSERT_TRUE(run_until([&] { return channel_items().size() == 2; }));
  EXPECT_TRUE(channel_items()[0]->isChecked());
  channel_items()[1]->trigger();
  EXPECT_TRUE(run_until([&] { return window->current_channel() == 1; }));

  // The Window menu's first item hides the session toolbar and shows it.
  ASSERT_NE(window->session_toolbar(), nullptr);
  const bool toolbar_shown = window->session_toolbar()->isVisible();
  bar.window_menu().actions().front()->trigger();
  EXPECT_NE(window->session_toolbar()->isVisible(), toolbar_shown);
  bar.window_menu().actions().front()->trigger();
  EXPECT_EQ(window->session_toolbar()->isVisible(), toolbar_shown);

  // Full screen from outside the menu turns the Display menu's item.
  const QString windowed = bar.display().full_screen_title();
  window->showFullScreen();
  EXPECT_TRUE(run_until([&] { return bar.display().full_screen_title() != windowed; }));
  window->showNormal();
  EXPECT_TRUE(run_until([&] { return bar.display().full_screen_title() == windowed; }));

  // The Actions menu's restart command brings the session's restart dialog.
  window->menu_delegate()->request_remote_restart();
  EXPECT_TRUE(run_until([&] { return window->content() == ui::content_mode_t::dialog; }));
  close(std::move(held));
  host.use_settings(nullptr);
}

// The Actions menu's VPN item shows the VPN view in place of the picture,
// with the side view's menus; the monitor's item in the File menu brings
// the picture back, and the Keyboard menu with it.
TEST_F(window_host_test, the_vpn_view_comes_and_goes_with_the_keyboard_menu) {
#if defined(__SANITIZE_THREAD__)
  // As above: the attached session's remote content never shows here.
  GTEST_SKIP() << "not run under the thread sanitizer";
#endif
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  std::unique_ptr<app::i_frontend_window_t> held = open("vpn view", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = window_of(*held);
  ASSERT_NE(window, nullptr);
  host.windows().set_active(window);
  window->activateWindow();
  ui::frontend_menu_t& bar = host.menu();
  ASSERT_TRUE(run_until([&] { return bar.delegate() == window->menu_delegate(); }));
  ui::testing::fake_session_t session;
  ui::testing::fake_controller_t controller;
  // An Android peer with the VPN, which its permission allows.
  controller.caps_.bits = 1ULL << ui::peer_vpn | 1ULL << ui::peer_android_keys;
  controller.caps_.os_code = 6;
  controller.words_[app::permission_vpn] =
      app::permission_state_t(app::permission_allowed | app::permission_supported);
  control.send(base::ret_method_t<void>([&] {
    held->attach({&session, &session, &control, {}, {}, &controller, {}, {}, {}});
  }));
  ASSERT_TRUE(run_until([] { return platform::main_queue().posted_count() == 0; }));
  ui::session_panel_t& shown = static_cast<ui::frontend_window_t&>(*held).panel();
  // Told again until it shows: the attach's own posts may still be on
  // their way when the queue first runs dry, and a state before them is
  // not the claimed session's.
  ASSERT_TRUE(run_until([&] {
    if (window->content() != ui::content_mode_t::remote)
      shown.show_content_state(imaging::content_state_remote_screen, 0, 0);
    return window->content() == ui::content_mode_t::remote;
  })) << describe(window);
  window->panel_view().channel_registered(0, QString());
  shown.set_channel(0);
  // The menu bar follows the active window, which a loaded X server
  // without a window manager may briefly take from it.
  ASSERT_TRUE(run_until([&] {
    if (!bar.keyboard().menuAction()->isVisible()) window->activateWindow();
    return bar.keyboard().menuAction()->isVisible();
  }));

  bar.actions().rebuild();
  QAction* vpn = nullptr;
  for (QAction* a : bar.actions().actions()) {
    // The text, or its key where the host shows no table of texts.
    if (a->text() == QStringLiteral("VPN") || a->text() == QStringLiteral("tq.menu.action.vpn")) {
      vpn = a;
    }
  }
  ASSERT_NE(vpn, nullptr);
  ASSERT_TRUE(vpn->isEnabled());
  // The mobile system keys are caught over the remote screen, before the
  // Keyboard menu was ever opened.
  EXPECT_TRUE(bar.keyboard().key_monitor_active());
  vpn->trigger();
  EXPECT_TRUE(run_until([&] { return window->content() == ui::content_mode_t::vpn; }));
  EXPECT_TRUE(run_until([&] { return !bar.keyboard().menuAction()->isVisible(); }));
  EXPECT_FALSE(bar.keyboard().key_monitor_active());

  // The File menu lists both channels; the monitor's returns to it.
  QAction* monitor = nullptr;
  ASSERT_TRUE(run_until([&] {
    bar.file().rebuild();
    std::vector<QAction*> items;
    for (QAction* a : bar.file().actions()) {
      if (a->isCheckable()) items.push_back(a);
    }
    monitor = items.size() == 2 ? items.front() : nullptr;
    return monitor != nullptr;
  }));
  monitor->trigger();
  EXPECT_TRUE(run_until([&] { return window->content() == ui::content_mode_t::remote; }));
  EXPECT_TRUE(run_until([&] { return bar.keyboard().menuAction()->isVisible(); }));
  EXPECT_TRUE(bar.keyboard().key_monitor_active());
  close(std::move(held));
  host.use_settings(nullptr);
}

// The frontend's relay notices come from its own threads, many at once:
// every window's relay button takes the state the frontend then reports.
TEST_F(window_host_test, a_relay_notice_from_another_thread_recolours_every_windows_button) {
  ui::window_host_t& host = *shell_environment_t::host();
  std::atomic<std::uint32_t> state{2};
  app::i_window_side_t::frontend_actions_t actions;
  actions.relay_state = [&] { return state.load(); };
  host.use_frontend_actions(actions);
  std::unique_ptr<app::i_frontend_window_t> first = open("123456789", ui::panel_flag_own_tab);
  std::unique_ptr<app::i_frontend_window_t> second = open("987654321", ui::panel_flag_own_tab);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const auto shown_states = [&] {
    std::vector<std::uint32_t> states;
    for (const auto& window : host.windows().windows()) {
      ui::session_toolbar_t* bar = window->session_toolbar();
      QAction* button = bar != nullptr ? bar->defined_item("RelayConnectionState") : nullptr;
      if (button != nullptr) states.push_back(button->property("relay_state").toUInt());
    }
    return states;
  };
  ASSERT_GE(shown_states().size(), 2u);
  state = 3;
  std::thread notices([&] {
    for (int i = 0; i < 50; ++i) host.side().relay_changed();
  });
  notices.join();
  EXPECT_TRUE(run_until([&] {
    const std::vector<std::uint32_t> states = shown_states();
    return std::all_of(states.begin(), states.end(), [](std::uint32_t s) { return s == 3; });
  }));
  close(std::move(second));
  close(std::move(first));
  host.use_frontend_actions({});
}

// The Help menu's and the hamburger's help page opens in the browser.
TEST_F(window_host_test, the_help_items_open_the_support_page_over_https) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  std::vector<QUrl> opened;
  host.set_url_opener([&](const QUrl& url) { opened.push_back(url); });
  host.menu().help().actions().front()->trigger();
  ASSERT_EQ(opened.size(), 1U);
  EXPECT_EQ(opened.front().scheme(), "https");
  host.set_url_opener(nullptr);
  host.use_settings(nullptr);
}

// The Help menu's system-permissions item shows the permissions window,
// made at the user's asking when no reminder showed at start-up.
TEST_F(window_host_test, the_help_menus_permissions_item_shows_the_permissions_window) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  host.use_settings(&frontend_settings.provider);
  ASSERT_NE(host.desktop(), nullptr);
  // After the help page's item: this build takes incoming sessions.
  emit host.menu().help().aboutToShow();
  const QList<QAction*> items = host.menu().help().actions();
  ASSERT_EQ(items.size(), 2);
  QAction* item = items[1];
  item->trigger();
  ui::permissions_window_t* window = host.desktop()->reminder();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(run_until([&] { return window->isVisible(); }));
  // Asked again: the same window, brought forward.
  window->hide();
  item->trigger();
  EXPECT_EQ(host.desktop()->reminder(), window);
  EXPECT_TRUE(run_until([&] { return window->isVisible(); }));
  host.use_settings(nullptr);
}

// The main window's own desk shows this machine's id from the settings,
// follows their changes, and the Identity page opens the same alias sheet.
TEST_F(window_host_test, the_own_desk_shows_the_settings_identity_and_the_identity_page_its_sheet) {
  ui::window_host_t& host = *shell_environment_t::host();
  frontend_settings_t frontend_settings;
  config::config_provider_t& settings = frontend_settings.provider;
  settings.set(config::config_location_user, "tq.features.accept", "1");
  settings.set(config::config_location_user, "tq.tqnet.id", "123456789");
  host.use_settings(&settings);
  std::unique_ptr<app::i_frontend_window_t> held = open("own desk", ui::panel_flag_own_tab);
  ASSERT_NE(held, nullptr);
  ui::window_controller_t* window = host.windows().window_for("own desk");
  ASSERT_NE(window, nullptr);
  auto* desk = window->findChild<ui::own_desk_panel_t*>("ownDeskPanel");
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(desk->address_field()->text(), "123 456 789");
  EXPECT_NE(desk->address_menu(), nullptr);

  settings.set(config::config_location_user, "tq.tqnet.alias", "desk@tq");
  EXPECT_TRUE(run_until([&] { return desk->alias_field()->text() == "desk@tq"; }));

  ASSERT_NE(host.desktop(), nullptr);
  // "Set Password" opens the settings where the unattended password is set.
  ASSERT_TRUE(desk->password_button()->isEnabled());
  desk->password_button()->click();
  ui::settings_window_t* settings_window = host.desktop()->settings_window();
  ASSERT_NE(settings_window, nullptr);
  EXPECT_TRUE(run_until([&] { return settings_window->isVisible(); }));
  EXPECT_EQ(settings_window->selected_panel_id(), "tq.settings.perms");
  if (auto* perms = dynamic_cast<ui::permissions_page_t*>(settings_window->selected_panel());
      perms != nullptr && perms->editor() != nullptr)
    perms->editor()->close();
  host.desktop()->open_settings();
  settings_window = host.desktop()->settings_window();
  ASSERT_NE(settings_window, nullptr);
  settings.set(config::config_location_user, "tq.tqnet.alias", "");
  ASSERT_NE(host.own_desks(), nullptr);
  EXPECT_EQ(host.own_desks()->alias_panel(), nullptr);
  // Only the installed copy claims an alias: the package's place, under a
  // root of the test's own, holds this binary while the page is built.
  ui::identity_page_t* identity = nullptr;
  {
    char pattern[] = "/tmp/korvane_root_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root = pattern;
    std::filesystem::create_directories(root / "usr/lib/korvane");
    std::filesystem::create_symlink(platform::executable_path(), root / "usr/lib/korvane/korvane");
    ::setenv("KORVANE_ROOT", root.c_str(), 1);
    const bool selected = settings_window->select_panel("tq.settings.identity");
    identity = dynamic_cast<ui::identity_page_t*>(settings_window->selected_panel());
    ::unsetenv("KORVANE_ROOT");
    std::filesystem::remove_all(root);
    ASSERT_TRUE(selected);
  }
  ASSERT_NE(identity, nullptr);
  EXPECT_TRUE(identity->alias_button()->isVisible());
  ASSERT_TRUE(identity->alias_button()->isEnabled());
  identity->alias_button()->click();
  ui::alias_panel_t* sheet = host.own_desks()->alias_panel();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(run_until([&] { return sheet->isVisible(); }));
  // No frontend: offline, nothing to claim.
  EXPECT_FALSE(sheet->register_button()->isEnabled());
  // A second opening brings the same sheet forward.
  identity->alias_button()->click();
  EXPECT_EQ(host.own_desks()->alias_panel(), sheet);
  sheet->reject();
  settings_window->close();
  close(std::move(held));
  host.use_settings(nullptr);
  EXPECT_EQ(host.own_desks(), nullptr);
}

}  // namespace

// The address book from the application menu, over the frontend's real
// address-book component linked to a scripted service.
class window_host_address_book_test : public app::test::linked_frontend_test_t {
 protected:
  void SetUp() override {
    if (shell_environment_t::host() == nullptr) {
      GTEST_SKIP() << "no X server: " << shell_environment_t::problem();
    }
    linked_frontend_test_t::SetUp();
    ASSERT_NO_FATAL_FAILURE(make_frontend(platform::main_queue()));
    frontend_->provider()->add_layer(
        config::config_location_defaults,
        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    ASSERT_NO_FATAL_FAILURE(
        link_service([](app::test::service_end_t& end, app::ipc_endpoint_t& link) {
          end.record<app::roster_items_packet_t>(link);
        }));
  }
  void TearDown() override {
    if (shell_environment_t::host() != nullptr) {
      ui::window_host_t& host = *shell_environment_t::host();
      host.use_frontend(nullptr);
      host.use_frontend_actions({});
      host.use_settings(nullptr);
    }
    linked_frontend_test_t::TearDown();
  }
  std::size_t count_of(std::uint8_t req_type) {
    return ui::test::roster_request_count(*service_, req_type);
  }

  const config::builtin_text_t defaults_ = config::config_builtin_defaults();
};

TEST_F(window_host_address_book_test, the_menu_item_opens_one_window_whose_details_connect) {
  ui::window_host_t& host = *shell_environment_t::host();
  host.use_settings(frontend_->provider());
  std::vector<std::string> asked;
  app::i_window_side_t::frontend_actions_t actions;
  actions.connect = [&](const std::string& address, std::uint32_t type) {
    asked.push_back(address + "/" + std::to_string(type));
  };
  std::vector<std::string> usage;
  actions.report_usage = [&](const char* event) { usage.push_back(event); };
  host.use_frontend_actions(actions);
  ASSERT_NE(host.desktop(), nullptr);
  // The application menu's item, as the tray and the hamburger menu
  // trigger it.
  const auto trigger = [&] {
    host.desktop()->reload_app_menu();
    int found = 0;
    for (QAction* action : host.desktop()->app_menu().actions()) {
      if (action->objectName() != QLatin1String("tq.menu.address_book")) continue;
      ++found;
      action->trigger();
    }
    EXPECT_EQ(found, 1);
  };
  // Before the frontend is known there is no book to show.
  trigger();
  EXPECT_EQ(host.address_book_window(), nullptr);

  host.use_frontend(frontend_.get());
  trigger();
  ui::address_book_window_t* window = host.address_book_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(run_until([&] { return window->isVisible() && count_of(app::req_get_rosters) > 0; }));
  EXPECT_EQ(usage, std::vector<std::string>{"address_book_panel"});

  app::roster_reply_packet_t books = ui::test::roster_reply(app::req_get_rosters);
  books.rosters = {{4, "Work", 1}};
  ASSERT_TRUE(service_->send(books));
  ASSERT_TRUE(run_until([&] { return window->books().rosters().size() == 1; }));
  ui::books_tags_list_t& outline = window->books();
  outline.outline()->selectionModel()->select(
      outline.model().index(0, 0, outline.model().books_group()),
      QItemSelectionModel::ClearAndSelect);
  app::roster_reply_packet_t page = ui::test::roster_reply(app::req_get_roster_items);
  page.value = 4;
  page.second_value = 1;
  app::roster_reply_packet_t::entry_t entry;
  entry.item.id = 7;
  entry.item.client_id = 123456789;
  entry.item.name = "Desk";
  page.entries.push_back(entry);
  ASSERT_TRUE(service_->send(page));
  ASSERT_TRUE(run_until([&] { return window->contacts().all_items().size() == 1; }));
  window->contacts().switch_view_mode(ui::contact_list_t::list);
  window->contacts().table()->table()->selectRow(0);
  ASSERT_TRUE(window->details().item());

  // Connect in the details: a desktop session to the entry's address.
  window->details().connect_button(0)->click();
  EXPECT_EQ(asked, std::vector<std::string>{"123456789/125"});
  window->details().connect_button(1)->click();
  EXPECT_EQ(asked.back(), "123456789/10");

  // Closed and asked for again: the same window comes back.
  window->close();
  trigger();
  EXPECT_EQ(host.address_book_window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(usage.size(), 2u);  // each showing is one
  // The frontend goes: its window with it.
  host.use_frontend(nullptr);
  EXPECT_EQ(host.address_book_window(), nullptr);
}

// "--session-queue request-support <text> <e-mail>" with windows: the
// frontend's real support-queue component over its link to a scripted
// service. The request sheet opens once the service reports the queue up,
// filled from the command, and its request reaches the service.
class window_host_request_mode_test : public window_host_address_book_test {
 protected:
  void SetUp() override {
    if (shell_environment_t::host() == nullptr) {
      GTEST_SKIP() << "no X server: " << shell_environment_t::problem();
    }
    ipc_test_t::SetUp();
    frontend_ = std::make_unique<app::test::test_frontend_t>(platform::main_queue());
    ASSERT_TRUE(frontend_->ipc_namespace()->create(prefix_, false));
    frontend_->provider()->add_layer(
        config::config_location_defaults,
        std::make_unique<config::config_text_layer_t>(defaults_.resource()));
    static constexpr char features[] =
        "tq.features.session_queue=true\ntq.features.accept=true\ntq.features.connect=true\n";
    frontend_->provider()->add_layer(
        config::config_location_user,
        std::make_unique<config::config_text_layer_t>(features, sizeof features - 1));
    queue_ = app::make_support_queue(*frontend_);
    frontend_->set_support_queue(queue_.get());
    app::session_queue_cmd_t command;
    command.type = app::session_queue_cmd_t::request_support;
    command.text = "the printer is stuck";
    command.email = "ann@example.org";
    queue_->set_command(command);
    service_ = std::make_unique<app::test::scripted_service_t>(frontend_->ipc_namespace()->scope());
    frontend_->start_dispatcher();
    bool linked = false;
    base::test::on_control_thread(frontend_->dispatcher(), [&] {
      linked = frontend_->connect_service(base::upid_t(base::current_pid()), service_->upid());
    });
    ASSERT_TRUE(linked);
    ASSERT_TRUE(service_->accept([](app::test::service_end_t& end, app::ipc_endpoint_t& link) {
      end.record<app::session_queue_packet_t>(link);
    }));
  }
  void TearDown() override {
    if (frontend_ != nullptr) {
      ui::window_host_t& host = *shell_environment_t::host();
      host.use_frontend(nullptr);
      host.use_frontend_actions({});
      host.use_settings(nullptr);
      frontend_->shut_down();
      // The component reads the frontend's settings: it goes first.
      frontend_->set_support_queue(nullptr);
      queue_.reset();
      service_.reset();
      frontend_.reset();
    }
    // This SetUp made the root itself: its removal is ours to call too.
    ipc_test_t::TearDown();
  }
  std::vector<app::session_queue_packet_t> commands(std::uint32_t command) {
    std::vector<app::session_queue_packet_t> found;
    for (const auto& packet : service_->end.received()) {
      if (auto* p = dynamic_cast<app::session_queue_packet_t*>(packet.get()))
        if (p->command == command) found.push_back(*p);
    }
    return found;
  }

  std::unique_ptr<app::i_support_queue_t> queue_;
};

TEST_F(window_host_request_mode_test, the_sheet_opens_with_the_commands_text_once_the_queue_is_up) {
  ui::window_host_t& host = *shell_environment_t::host();
  app::i_window_side_t::frontend_actions_t actions;
  actions.support_queue_mode = true;
  actions.support_queue_request = true;
  host.use_frontend_actions(actions);
  host.use_settings(frontend_->provider());
  host.use_frontend(frontend_.get());
  // The hook is in and the model starts: its init reaches the service.
  ASSERT_TRUE(run_until([&] { return !commands(0).empty(); }));
  EXPECT_EQ(host.support_queue().request_sheet(), nullptr);
  ASSERT_TRUE(service_->send(
      app::session_queue_update_packet_t(app::session_queue_update_packet_t::ready)));
  ASSERT_TRUE(run_until([&] {
    return host.support_queue().request_sheet() != nullptr &&
           host.support_queue().request_sheet()->isVisible();
  }));
  ui::request_sheet_t* sheet = host.support_queue().request_sheet();
  EXPECT_EQ(sheet->email_field()->text(), "ann@example.org");
  EXPECT_EQ(sheet->comment_field()->toPlainText(), "the printer is stuck");

  sheet->request_button()->click();
  ASSERT_TRUE(run_until([&] { return !commands(5).empty(); }));
  const app::session_queue_packet_t sent = commands(5).front();
  EXPECT_EQ(std::string(sent.request.text.c_str()), "the printer is stuck");
  EXPECT_EQ(std::string(sent.request.userEmail.c_str()), "ann@example.org");
  // A second ready opens no second sheet: the command ran once.
  ASSERT_TRUE(service_->send(
      app::session_queue_update_packet_t(app::session_queue_update_packet_t::ready)));
  for (int i = 0; i < 25; ++i) host.run_for(20000);
  EXPECT_EQ(host.support_queue().request_sheet(), sheet);
  host.use_frontend(nullptr);
  EXPECT_EQ(host.support_queue().request_sheet(), nullptr);
}

TEST_F(window_host_address_book_test, the_panels_and_the_session_toolbars_buttons_open_it) {
  ui::window_host_t& host = *shell_environment_t::host();
  host.use_settings(frontend_->provider());
  host.use_frontend(frontend_.get());
  ui::window_controller_t* window = host.windows().open_new_window();
  ASSERT_NE(window, nullptr);
  auto* panel_button = window->findChild<QToolButton*>(QStringLiteral("abookId"));
  ASSERT_NE(panel_button, nullptr);
  ASSERT_TRUE(panel_button->isEnabled());
  EXPECT_EQ(host.address_book_window(), nullptr);
  panel_button->click();
  ui::address_book_window_t* book = host.address_book_window();
  ASSERT_NE(book, nullptr);
  EXPECT_TRUE(run_until([&] { return book->isVisible(); }));

  // The session toolbar's button shows the same window again.
  book->close();
  EXPECT_TRUE(run_until([&] { return !book->isVisible(); }));
  QToolButton* toolbar_button = window->session_toolbar()->button("AddressBookButton");
  ASSERT_NE(toolbar_button, nullptr);
  ASSERT_TRUE(toolbar_button->isEnabled());
  toolbar_button->click();
  EXPECT_EQ(host.address_book_window(), book);
  EXPECT_TRUE(run_until([&] { return book->isVisible(); }));
  window->close();
}

// A recording chosen in the details plays in this program, as the
// session player plays it, not in whatever the desktop opens it with.
TEST_F(window_host_address_book_test, a_recording_in_the_details_plays_here) {
  ui::window_host_t& host = *shell_environment_t::host();
  std::vector<std::string> played;
  app::i_window_side_t::frontend_actions_t actions;
  actions.play = [&](const std::string& path) { played.push_back(path); };
  host.use_frontend_actions(actions);
  host.use_settings(frontend_->provider());
  host.use_frontend(frontend_.get());
  host.open_address_book();
  ui::address_book_window_t* book = host.address_book_window();
  ASSERT_NE(book, nullptr);
  const auto& play = book->details().hooks().play_recording;
  ASSERT_TRUE(play);
  play(QStringLiteral("/recordings/2026-12-01 Anna (123456789) a.korvane"));
  EXPECT_EQ(played, std::vector<std::string>{"/recordings/2026-12-01 Anna (123456789) a.korvane"});
  book->close();
  host.use_frontend(nullptr);
  host.use_frontend_actions({});
}

TEST_F(window_host_address_book_test,
       a_tiles_chat_log_opens_and_its_peer_goes_into_the_chosen_book) {
  ui::window_host_t& host = *shell_environment_t::host();
  config::config_provider_t& settings = *frontend_->provider();
  base::test::temp_dir_t logs;
  settings.set(config::config_location_user, "tq.privacy.chat.path_cfg", "2");
  settings.set(config::config_location_user, "tq.privacy.chat.path", logs.path().c_str());
  const std::filesystem::path log = std::filesystem::path(logs.path()) / "111222333.txt";
  { std::ofstream(log) << "peer: hello\n"; }
  frontend_->local_roster().record_connection("111222333", 111222333);
  frontend_->local_roster().record_connection("444555666", 444555666);
  std::vector<QUrl> opened;
  host.set_url_opener([&](const QUrl& url) { opened.push_back(url); });
  host.use_settings(&settings);
  host.use_frontend(frontend_.get());
  host.menu().file().actions()[0]->trigger();
  ui::window_controller_t* window = host.windows().active();
  ASSERT_NE(window, nullptr);
  ui::tiles_view_t* tiles = nullptr;
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (auto* panel = dynamic_cast<ui::connection_panel_t*>(child))
      tiles = dynamic_cast<ui::tiles_view_t*>(panel->tiles_view());
  }
  ASSERT_NE(tiles, nullptr);
  tiles->refresh();
  ASSERT_EQ(tiles->group_view(ui::tiles_view_t::history).model()->rowCount(), 2);
  // The most recent first: the peer without a log.
  const auto row_of = [&](std::uint32_t id) {
    const auto& items = tiles->group_view(ui::tiles_view_t::history).model();
    for (int row = 0; row < items->rowCount(); ++row) {
      if (items->data(items->index(row, 0), Qt::ToolTipRole).toString() == QString::number(id))
        return row;
    }
    return -1;
  };
  ASSERT_GE(row_of(444555666), 0);
  tiles->prepare_menu(ui::tiles_view_t::history, row_of(444555666));
  EXPECT_FALSE(tiles->menu_entry(ui::tiles_view_t::entry_chat_history).isEnabled());
  tiles->prepare_menu(ui::tiles_view_t::history, row_of(111222333));
  ASSERT_TRUE(tiles->menu_entry(ui::tiles_view_t::entry_chat_history).isEnabled());
  tiles->menu_entry(ui::tiles_view_t::entry_chat_history).trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(log.string())));

  // No address-book window was opened: the first menu asks for the books.
  EXPECT_FALSE(tiles->menu_entry(ui::tiles_view_t::entry_address_book).isEnabled());
  ASSERT_TRUE(run_until([&] { return count_of(app::req_get_rosters) > 0; }));
  app::roster_reply_packet_t books = ui::test::roster_reply(app::req_get_rosters);
  books.rosters = {{4, "Work", 1}, {9, "Home", 0}};
  ASSERT_TRUE(service_->send(books));
  ASSERT_TRUE(run_until([&] {
    tiles->prepare_menu(ui::tiles_view_t::history, row_of(111222333));
    return tiles->address_book_menu().actions().size() == 2;
  }));
  const std::uint64_t current = frontend_->roster_manager().current_roster_id();
  QAction* home = nullptr;
  for (QAction* action : tiles->address_book_menu().actions())
    if (action->text() == "Home") home = action;
  ASSERT_NE(home, nullptr);
  home->trigger();
  std::uint64_t added_to = 0;
  std::vector<app::roster_item_t> added;
  ASSERT_TRUE(run_until([&] {
    for (const auto& packet : service_->end.received()) {
      auto* r = dynamic_cast<app::roster_items_packet_t*>(packet.get());
      if (r == nullptr || r->req_type != app::req_add_multiple_roster_items) continue;
      added_to = r->roster_id;
      added = r->items;
    }
    return !added.empty();
  }));
  EXPECT_EQ(added_to, 9u);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].client_id, 111222333u);
  EXPECT_EQ(added[0].id, 0u);
  // The book the address book shows stays.
  EXPECT_EQ(frontend_->roster_manager().current_roster_id(), current);

  window->close();
  host.set_url_opener(nullptr);
  host.use_frontend(nullptr);
}

// A machine LAN discovery finds shows among the tiles once the frontend
// says the list changed, with nothing else fetching the tiles.
TEST_F(window_host_address_book_test, a_discovered_machine_shows_when_the_list_changes) {
  ui::window_host_t& host = *shell_environment_t::host();
  host.use_settings(frontend_->provider());
  host.use_frontend(frontend_.get());
  host.menu().file().actions()[0]->trigger();
  ui::window_controller_t* window = host.windows().active();
  ASSERT_NE(window, nullptr);
  ui::tiles_view_t* tiles = nullptr;
  for (QWidget* child : window->findChildren<QWidget*>()) {
    if (auto* panel = dynamic_cast<ui::connection_panel_t*>(child))
      tiles = dynamic_cast<ui::tiles_view_t*>(panel->tiles_view());
  }
  ASSERT_NE(tiles, nullptr);
  tiles->refresh();
  QAbstractItemModel* found = tiles->group_view(ui::tiles_view_t::discovered).model();
  ASSERT_EQ(found->rowCount(), 0);
  app::discovery_host_t machine;
  machine.roster_item.client_id = 777888999;
  machine.comp_name = "lan-desk";
  frontend_->discovery_hosts().add_host(machine);
  host.side().discovery_changed();
  EXPECT_TRUE(run_until([&] { return found->rowCount() == 1; }));
  frontend_->discovery_hosts().clear();
  host.side().discovery_changed();
  EXPECT_TRUE(run_until([&] { return found->rowCount() == 0; }));
  window->close();
  host.use_frontend(nullptr);
}

// "--session-queue connect <id>" with windows: the model answers its own
// command. A request whose requester has not agreed yet opens the wait
// view, which connects once the request is ready; an agreed one opens the
// session for it; a failure shows the model's error message.
TEST_F(window_host_request_mode_test,
       a_windowed_connects_answer_opens_the_wait_view_or_the_session) {
  ui::window_host_t& host = *shell_environment_t::host();
  app::i_window_side_t::frontend_actions_t actions;
  actions.support_queue_mode = true;
  actions.support_queue_connect = true;
  host.use_frontend_actions(actions);
  const auto connect_to = [&](const char* id) {
    app::session_queue_cmd_t command;
    command.type = app::session_queue_cmd_t::connect_request;
    command.request_id = id;
    queue_->set_command(command);
  };
  connect_to("BCDFGH");
  host.use_settings(frontend_->provider());
  host.use_frontend(frontend_.get());
  ASSERT_TRUE(run_until([&] { return !commands(0).empty(); }));
  EXPECT_TRUE(commands(3).empty());
  const auto sent_for = [&](const std::string& id) {
    for (const app::session_queue_packet_t& sent : commands(3))
      if (std::string(sent.request_text.c_str()) == id) return sent.sequence;
    return std::uint32_t{0};
  };
  const auto heard = [&](const std::string& line) {
    const std::vector<std::string> lines = frontend_->heard.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  using update_t = app::session_queue_update_packet_t;
  // The queue reported up: the pending connect goes out; its sequence.
  const auto asked_on_ready = [&](const char* id) {
    EXPECT_TRUE(service_->send(update_t(update_t::ready)));
    EXPECT_TRUE(run_until([&] { return sent_for(id) != 0; }));
    return sent_for(id);
  };

  // Not agreed yet: the wait view of that request.
  app::session_queue_reply_packet_t waiting(3, asked_on_ready("BCDFGH"));
  ASSERT_NE(waiting.sequence, 0u);
  waiting.result = app::sq_not_ready;
  waiting.text = "BCDFGH";
  ASSERT_TRUE(service_->send(waiting));
  ASSERT_TRUE(run_until([&] {
    return host.support_queue().wait_view() != nullptr &&
           host.support_queue().wait_view()->isVisible();
  }));
  ui::wait_view_t* view = host.support_queue().wait_view();
  EXPECT_TRUE(view->connect_button()->isHidden());
  update_t agreed(update_t::requests_changed);
  app::session_request_t record;
  record.requestId = "BCDFGH";
  record.status = 4;
  record.destinationCid = 123456789;
  agreed.requests = {record};
  ASSERT_TRUE(service_->send(agreed));
  ASSERT_TRUE(run_until([&] { return !view->connect_button()->isHidden(); }));
  view->connect_button()->click();
  EXPECT_TRUE(run_until([&] { return heard("connect 123456789 125 0  request=BCDFGH"); }));

  // Agreed: the session for the request, on the next ready.
  connect_to("KLMNPQ");
  app::session_queue_reply_packet_t ready(3, asked_on_ready("KLMNPQ"));
  ASSERT_NE(ready.sequence, 0u);
  ready.result = app::sq_success;
  ready.request.requestId = "KLMNPQ";
  ready.request.destinationCid = 987654321;
  ASSERT_TRUE(service_->send(ready));
  EXPECT_TRUE(run_until([&] { return heard("connect 987654321 125 0  request=KLMNPQ"); }));

  // Unknown to the server: the error, and neither view nor session.
  connect_to("RSTVWX");
  app::session_queue_reply_packet_t unknown(3, asked_on_ready("RSTVWX"));
  ASSERT_NE(unknown.sequence, 0u);
  unknown.result = app::sq_not_found;
  ASSERT_TRUE(service_->send(unknown));
  const std::string reason = frontend_->text_of("tq.session_queue.error.not_found").c_str();
  const auto error_heard = [&] {
    for (const std::string& line : frontend_->heard.lines())
      if (line.rfind("message ", 0) == 0 && line.find(reason) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(run_until(error_heard));
  EXPECT_EQ(host.support_queue().wait_view(), view);
  for (const std::string& line : frontend_->heard.lines())
    EXPECT_EQ(line.find("request=RSTVWX"), std::string::npos) << line;
  host.use_frontend(nullptr);
  EXPECT_EQ(host.support_queue().wait_view(), nullptr);
}

// The frontend's message boxes come from its threads; the host shows the
// last one over the windows.
TEST_F(window_host_test, a_frontend_message_from_another_thread_shows_in_a_box) {
  ui::window_host_t& host = *shell_environment_t::host();
  std::thread([&] { host.show_message("Support request", "first"); }).join();
  std::thread([&] {
    host.show_message("Support request", "Sent to <b>ann@example.org</b>");
  }).join();
  ASSERT_TRUE(run_until([&] {
    return host.message_box() != nullptr && host.message_box()->isVisible() &&
           host.message_box()->text() == QLatin1String("Sent to <b>ann@example.org</b>");
  }));
  EXPECT_EQ(host.message_box()->windowTitle(), QLatin1String("Support request"));
  // A text from the server is shown as it came, never as markup.
  EXPECT_EQ(host.message_box()->textFormat(), Qt::PlainText);
  host.message_box()->close();
}
