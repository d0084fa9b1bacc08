#pragma once
// Views the windows share: a layout that pins each child to its container
// (filling it within insets, centred 10 pixels above the bottom, or in the
// top-right corner), a vertically scrolling container whose content grows
// downwards from the top, a view that shows what lies behind it saturated
// and blurred, a view filled with a numbered colour or a gradient, and a
// panel background that follows the light or dark palette.

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QMargins>
#include <QScrollArea>
#include <QWidget>
#include <vector>

namespace ui {

enum class anchor_t { fill, bottom_centre, top_right };

class anchor_layout_t : public QLayout {
 public:
  explicit anchor_layout_t(QWidget* container);
  ~anchor_layout_t() override;

  // `insets` apply to fill only.
  void add(QWidget* child, anchor_t anchor, QMargins insets = {});

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  struct entry_t {
    QLayoutItem* item;
    anchor_t anchor;
    QMargins insets;
  };
  std::vector<entry_t> items_;
};

// A scroll area whose content widget (content()) is as wide as the visible
// area and as tall as its own layout asks, laid out from the top.
class vertical_scroll_t : public QScrollArea {
 public:
  explicit vertical_scroll_t(QWidget* parent = nullptr);
  QWidget* content() const { return content_; }

 private:
  QWidget* content_;
};

// `source` with its colours' saturation scaled by `saturation` (0 grey, 1
// unchanged, above 1 stronger), around Rec. 709 luminance.
QImage saturated(const QImage& source, double saturation);
// `source` blurred with a Gaussian of `radius` pixels.
QImage blurred(const QImage& source, double radius);

class blur_view_t : public QWidget {
 public:
  explicit blur_view_t(QWidget* parent = nullptr);

  double radius() const { return radius_; }
  double saturation() const { return saturation_; }
  QColor background() const { return background_; }
  // Each setter takes both filters anew.
  void set_radius(double radius);
  void set_saturation(double saturation);
  void set_background(QColor background);

  // What the view shows: the grab of what lies behind it, saturated, then
  // blurred, over its background colour.
  QImage filtered_behind();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius_ = 2;
  double saturation_ = 2;
  QColor background_ = Qt::transparent;
  bool grabbing_ = false;
};

// Filled with colour `first` of the shared table, or with a gradient from
// `first` to `second` at 140 degrees. Clicks stop here.
class colour_fill_view_t : public QWidget {
 public:
  explicit colour_fill_view_t(QWidget* parent = nullptr);

  void set_gradient(bool gradient) { gradient_ = gradient; }
  // `second` is kept unless it is 0.
  void set_colours(int first, int second);
  int first_colour() const { return first_; }
  int second_colour() const { return second_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool gradient_ = false;
  int first_ = 0;
  int second_ = 0;
};

// A panel's background: dark grey with a black shadow and a thin grey border
// while the palette is dark, white with a grey shadow while it is light (a
// border the dark palette drew stays). The shadow falls 10 pixels below.
class appearance_view_t : public QWidget {
 public:
  explicit appearance_view_t(QWidget* parent = nullptr);

  QColor background() const { return background_; }
  QColor shadow_colour() const;
  double border_width() const { return border_width_; }
  QColor border_colour() const { return border_colour_; }

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow_palette();

  QColor background_ = Qt::white;
  double border_width_ = 0;
  QColor border_colour_;
};

}  // namespace ui
