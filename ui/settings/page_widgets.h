#pragma once
// Two widgets the pages are built of: a titled box with a rule under its
// title, and a button filled with a colour (half opaque while pressed)
// with a centred white title.

#include <QColor>
#include <QGroupBox>
#include <QPushButton>

namespace ui {

class section_box_t : public QGroupBox {
 public:
  explicit section_box_t(const QString& title, QWidget* parent = nullptr);
  QColor line_colour = QColor(0, 0, 0, 40);
  double line_width = 1.0;
  double line_margin = 0.0;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class colour_button_t : public QPushButton {
 public:
  explicit colour_button_t(const QString& title, QWidget* parent = nullptr);
  QColor background = QColor(0x2f, 0x6f, 0xde);
  QColor highlight_background;  // kept, not drawn
  bool has_shadow = false;
  // The fill as it is drawn now.
  QColor current_fill() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ui
