/*
 * Exercises the shared layout, scroll area and views as real widgets and reads back their
 * geometry, colours and pixels. Layouts are activated by hand or given time in the event loop
 * before their geometry is checked, while grabs and the blur view's filtered image are rendered at
 * the moment of the call. Two tests also keep a snapshot of what they drew.
 */
#include "ui/widgets/shared_views.h"

#include <gtest/gtest.h>

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include "ui/widgets/colours.h"
#include "ui/widgets/qt_app_test_util.h"
#include "ui/widgets/snapshot_test_util.h"

namespace {

// A child with a known size wish; a plain QWidget without a layout has an invalid hint, which
// would give the anchors nothing to place.
struct fixed_t : QWidget {
  explicit fixed_t(QSize size) : wanted(size) {}
  QSize sizeHint() const override { return wanted; }
  QSize wanted;
};

TEST(anchor_layout, children_are_pinned_where_their_anchor_says) {
  QWidget container;
  auto* layout = new ui::anchor_layout_t(&container);
  auto* filled = new QWidget;
  auto* inset = new QWidget;
  auto* bottom = new fixed_t({60, 20});
  auto* corner = new fixed_t({30, 16});
  layout->add(filled, ui::anchor_t::fill);
  // Four different insets make a mix-up of sides visible: the width loses 4 + 8 = 12 and the
  // height 6 + 10 = 16.
  layout->add(inset, ui::anchor_t::fill, QMargins(4, 6, 8, 10));
  layout->add(bottom, ui::anchor_t::bottom_centre);
  layout->add(corner, ui::anchor_t::top_right);
  container.resize(300, 200);
  container.show();
  // Lays the children out now instead of waiting for a posted layout request.
  layout->activate();
  EXPECT_EQ(filled->geometry(), QRect(0, 0, 300, 200));  // zero insets: exactly the container
  EXPECT_EQ(inset->geometry(), QRect(4, 6, 300 - 12, 200 - 16));
  EXPECT_EQ(bottom->geometry(), QRect(120, 200 - 10 - 20, 60, 20));
  EXPECT_EQ(corner->geometry(), QRect(270, 0, 30, 16));
  container.resize(400, 100);
  layout->activate();
  EXPECT_EQ(corner->geometry(), QRect(370, 0, 30, 16));
  // QRect::bottom() is y + height - 1, so the added 1 gives the true lower edge: 100 - 10 = 90.
  EXPECT_EQ(bottom->geometry().bottom() + 1, 90);
}

TEST(vertical_scroll, the_content_grows_down_from_the_top_and_never_wider_than_the_view) {
  ui::vertical_scroll_t scroll;
  scroll.resize(200, 150);
  for (int i = 0; i < 20; ++i) {
    auto* row = new fixed_t({500, 30});  // wider than the view
    // The scroll area shrinks its content no further than the layout's minimum. The minimum height
    // therefore keeps 20 rows at 600 pixels or more, while the width of 500 is just a wish and can
    // give way to the view.
    row->setMinimumHeight(30);
    scroll.content()->layout()->addWidget(row);
  }
  scroll.show();
  // The content gets its full height while events run; without that overflow the scroll bar checks
  // below would mean nothing.
  ASSERT_TRUE(ui::testing::run_events_until(
      [&] { return scroll.content()->height() > scroll.viewport()->height(); }));
  EXPECT_EQ(scroll.content()->width(), scroll.viewport()->width());
  EXPECT_EQ(scroll.content()->y(), 0);
  EXPECT_GT(scroll.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(scroll.horizontalScrollBar()->maximum(), 0);
}

TEST(vertical_scroll, little_content_stays_at_the_top) {
  ui::vertical_scroll_t scroll;
  scroll.resize(200, 300);
  auto* row = new fixed_t({100, 30});
  // A fixed 30 in a view of 300 leaves much height to spare, which could push the row down if the
  // layout were not aligned to the top.
  row->setFixedHeight(30);
  scroll.content()->layout()->addWidget(row);
  scroll.show();
  ASSERT_TRUE(ui::testing::run_events_until([&] { return row->isVisible(); }));
  EXPECT_EQ(row->y(), 0);
}

TEST(blur_view, filters_saturation_then_blur_with_their_defaults) {
  ui::blur_view_t view;
  EXPECT_EQ(view.radius(), 2);
  EXPECT_EQ(view.saturation(), 2);
  EXPECT_EQ(view.background().alpha(), 0);
  view.set_radius(5);
  view.set_saturation(0.5);
  view.set_background(Qt::white);
  EXPECT_EQ(view.radius(), 5);
  EXPECT_EQ(view.saturation(), 0.5);
  EXPECT_EQ(view.background(), QColor(Qt::white));

  QImage colour(4, 4, QImage::Format_ARGB32);
  colour.fill(QColor(200, 100, 50));
  const QColor grey = ui::saturated(colour, 0).pixelColor(1, 1);
  EXPECT_EQ(grey.red(), grey.green());
  EXPECT_EQ(grey.green(), grey.blue());
  EXPECT_EQ(ui::saturated(colour, 1).pixelColor(1, 1), QColor(200, 100, 50));
  // Red lies above the luminance of about 118 and blue below it, so doubling the distance moves
  // them apart; at saturation 0 all three channels met at 118.
  const QColor strong = ui::saturated(colour, 2).pixelColor(1, 1);
  EXPECT_GT(strong.red(), 200);
  EXPECT_LT(strong.blue(), 50);
}

// Behind the view: black on the left half, white on the right; the view
// shows the edge softened.
struct halves_t : QWidget {
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(0, 0, width() / 2, height(), Qt::black);
    // The right half takes the remainder, so an odd width leaves no column unpainted: 201 splits
    // into 100 and 101.
    painter.fillRect(width() / 2, 0, width() - width() / 2, height(), Qt::white);
  }
};

TEST(blur_view, shows_what_lies_behind_it_blurred) {
  halves_t window;
  window.resize(200, 100);
  auto* view = new ui::blur_view_t(&window);
  // In the view's own coordinates the edge falls at 100 - 50 = 50, the column sampled as the edge
  // below.
  view->setGeometry(50, 20, 100, 60);  // across the edge at x = 100
  view->set_saturation(1);
  view->set_radius(8);
  window.show();
  const QImage behind = view->filtered_behind();
  ASSERT_EQ(behind.size(), QSize(100, 60));
  // Columns 5 and 95 lie 45 pixels from the edge, well beyond the blur radius of 8, and the limits
  // leave some room for softening.
  EXPECT_LT(behind.pixelColor(5, 30).red(), 40);     // far left: black
  EXPECT_GT(behind.pixelColor(95, 30).red(), 215);   // far right: white
  const int edge = behind.pixelColor(50, 30).red();  // on the edge: between
  EXPECT_GT(edge, 60);
  EXPECT_LT(edge, 200);
  view->set_radius(0);
  // Radius 0 skips the blur, so column 49, the last black one, has to be exactly 0.
  EXPECT_EQ(view->filtered_behind().pixelColor(49, 30).red(), 0);
  // Restores the blur so that the snapshot shows it.
  view->set_radius(8);
  ui::testing::keep_snapshot(window, "blur_view");
}

TEST(colour_fill_view, fills_with_its_colour_or_a_gradient_and_keeps_clicks) {
  QWidget window;
  window.resize(120, 80);
  int clicks = 0;
  // Stands as the view's parent, where an ignored press would go next, and counts the presses that
  // reach it.
  struct catcher_t : QWidget {
    int* clicks;
    void mousePressEvent(QMouseEvent*) override { ++*clicks; }
  };
  auto* behind = new catcher_t;
  behind->clicks = &clicks;
  behind->setParent(&window);
  behind->setGeometry(0, 0, 120, 80);
  auto* view = new ui::colour_fill_view_t(behind);
  view->setGeometry(0, 0, 120, 80);
  view->set_colours(13, 0);
  EXPECT_EQ(view->second_colour(), 0);
  window.show();
  // A grab renders the widget straight away, so no events need to run first.
  const QImage solid = view->grab().toImage();
  EXPECT_EQ(solid.pixelColor(60, 40), ui::select_colour(13));
  view->set_colours(18, 11);
  view->set_colours(18, 0);  // the second stays
  EXPECT_EQ(view->second_colour(), 11);
  view->set_gradient(true);
  const QImage gradient = view->grab().toImage();
  // 140 degrees runs from the lower right to the upper left.
  EXPECT_NE(gradient.pixelColor(118, 78), gradient.pixelColor(1, 1));
  // Colour 18 is the gradient's start, so the lower right corner has to be nearer to it in blue
  // than the upper left.
  EXPECT_LT(std::abs(gradient.pixelColor(118, 78).blue() - ui::select_colour(18).blue()),
            std::abs(gradient.pixelColor(1, 1).blue() - ui::select_colour(18).blue()));
  // The click lands in the middle of the view; a press let through would raise the count to 1.
  QTest::mouseClick(view, Qt::LeftButton);
  EXPECT_EQ(clicks, 0);
  ui::testing::keep_snapshot(*view, "colour_fill_gradient");
}

TEST(appearance_view, the_background_shadow_and_border_follow_the_palette) {
  auto palette_of = [](QColor window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
  };
  struct row_t {
    const char* name;
    QColor window;
    QColor background;
    QColor shadow;
    double border;
  };
  // The last row: back to light keeps the border the dark palette drew.
  const row_t rows[] = {
      {"light", QColor(236, 236, 236), Qt::white, Qt::gray, 0},
      {"dark", QColor(40, 40, 40), QColor::fromRgbF(0.2f, 0.2f, 0.2f), Qt::black, 0.6},
      {"light again", QColor(236, 236, 236), Qt::white, Qt::gray, 0.6},
  };
  // One view goes through all the rows in order, because the last row's border depends on the dark
  // row before it.
  ui::appearance_view_t view;
  view.resize(120, 80);
  for (const row_t& row : rows) {
    // setPalette delivers its change event before it returns, so the new colours can be checked at
    // once.
    view.setPalette(palette_of(row.window));
    EXPECT_EQ(view.background(), row.background) << row.name;
    EXPECT_EQ(view.shadow_colour(), row.shadow) << row.name;
    EXPECT_DOUBLE_EQ(view.border_width(), row.border) << row.name;
    if (row.border > 0) {
      EXPECT_EQ(view.border_colour(), QColor(Qt::gray)) << row.name;
    }
    // What it paints: the background inside the border.
    const QImage painted = view.grab().toImage();
    // The centre of the 120 x 80 view lies far from the thin border, so the sample is pure
    // background.
    EXPECT_EQ(painted.pixelColor(60, 40), row.background) << row.name;
  }
  // The effect outlives the palette changes, so its offset and blur must still be those it was
  // made with.
  const auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(view.graphicsEffect());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->offset(), QPointF(0, 10));
  EXPECT_EQ(shadow->blurRadius(), 10);
}

}  // namespace
