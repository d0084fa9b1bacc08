#include "ui/session/windows/zoom_frame.h"

#include <gtest/gtest.h>

#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QToolBar>

#include "ui/session/toolbar/session_toolbar.h"
#include "ui/session/windows/fake_session_test_util.h"
#include "ui/session/windows/window_controller.h"
#include "ui/widgets/qt_app_test_util.h"

namespace {

TEST(zoom_frame, the_picture_at_full_or_half_size_under_the_chrome_or_the_first_size) {
  ui::zoom_inputs_t base;
  base.geometry = QRect(50, 40, 700, 500);
  base.decorations = QSize(0, 30);
  base.chrome = QSize(0, 60);
  base.available = QRect(0, 0, 1920, 1080);
  base.remote_shown = true;
  base.default_size = QSize(1024, 700);
  const struct {
    const char* name;
    QSize content;
    bool stretched;
    bool remote;
    QRect available;
    QSize want;
  } cases[] = {
      {"fits", {1280, 800}, false, true, base.available, {1280, 860}},
      // 1060 + 30 of decorations is more than 1080 high: halved once.
      {"too high", {1600, 1000}, false, true, base.available, {800, 560}},
      {"too wide", {2560, 900}, false, true, base.available, {1280, 510}},
      {"stretched keeps the whole size", {2560, 1440}, true, true, base.available, {2560, 1500}},
      {"halved even when half does not fit",
       {8000, 6000},
       false,
       true,
       base.available,
       {4000, 3060}},
      {"no screen: halved", {640, 480}, false, true, QRect(), {320, 300}},
      {"another content", {1280, 800}, false, false, base.available, {1024, 700}},
      {"no picture yet", {}, false, true, base.available, {1024, 700}},
  };
  for (const auto& c : cases) {
    ui::zoom_inputs_t in = base;
    in.content = c.content;
    in.stretched = c.stretched;
    in.remote_shown = c.remote;
    in.available = c.available;
    // The top left corner stays where it was.
    EXPECT_EQ(ui::zoom_frame(in), QRect(QPoint(50, 40), c.want)) << c.name;
  }
}

class window_zoom_test : public ::testing::Test {
 protected:
  void SetUp() override {
    toolbar = new ui::session_toolbar_t(texts, numbers, [] { return ui::toolbar_switches_t{}; });
    window.set_session_toolbar(toolbar);
    window.set_idle_page(new QWidget, new QToolBar);
    window.resize(500, 400);
    window.move(20, 30);
    window.show();
    // The remote view's GL surface cannot paint offscreen: hidden while
    // events run.
    window.hide();
  }

  platform::main_queue_t& queue = platform::main_queue();
  ui::testing::table_texts_t texts;
  ui::keyboard_grab_t grab{nullptr, nullptr};
  ui::toolbar_numbers_t numbers;
  ui::window_controller_t window{queue, texts, grab};
  ui::session_toolbar_t* toolbar = nullptr;
};

TEST_F(window_zoom_test, the_window_zooms_to_the_remote_picture_and_back) {
  ui::testing::fake_session_t session;
  const std::uint64_t claim = window.claim(&session, &session, nullptr, [] {});
  QSize picture(400, 300);
  bool stretched = false;
  ASSERT_TRUE(window.set_content_view(claim, [&](std::int32_t& w, std::int32_t& h, bool& s) {
    w = picture.width();
    h = picture.height();
    s = stretched;
    return true;
  }));
  EXPECT_FALSE(window.set_content_view(claim + 1, nullptr));
  window.panel_view().stack().push(ui::content_mode_t::remote);
  ui::testing::run_events_until([] { return false; }, 50);
  window.layout()->invalidate();
  window.layout()->activate();
  const QRect before = window.geometry();
  const QSize chrome = window.size() - window.panel_view().size();
  EXPECT_GT(chrome.height(), 0);
  window.zoom();
  EXPECT_EQ(window.geometry(), QRect(before.topLeft(), picture + chrome));
  // Zoomed again: the frame it had.
  window.zoom();
  EXPECT_EQ(window.geometry(), before);

  // A picture larger than the screen: half of it, unless stretched.
  const QSize screen = window.screen()->availableSize();
  picture = screen * 2;
  window.zoom();
  EXPECT_EQ(window.size(), screen + chrome);
  window.zoom();
  stretched = true;
  window.zoom();
  EXPECT_EQ(window.size(), picture + chrome);
  window.zoom();
  EXPECT_EQ(window.geometry(), before);
  // The session gone: the window's first size.
  window.unclaim(claim);
  window.zoom();
  EXPECT_EQ(window.size(), QSize(1024, 700).boundedTo(screen));
}

TEST_F(window_zoom_test, the_desktops_maximise_zooms_instead_of_filling_the_screen) {
  window.zoom();
  const QRect zoomed = window.geometry();
  window.zoom();
  const QRect before = window.geometry();
  ASSERT_NE(zoomed, before);
  window.setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(ui::testing::run_events_until(
      [&] { return !window.isMaximized() && window.geometry() == zoomed; }));
  EXPECT_EQ(window.geometry(), zoomed);
  // Maximised again: back to the frame it had.
  window.setWindowState(Qt::WindowMaximized);
  EXPECT_TRUE(ui::testing::run_events_until(
      [&] { return !window.isMaximized() && window.geometry() == before; }));
  EXPECT_EQ(window.geometry(), before);
}

}  // namespace
