#pragma once
// The Privacy page: the coloured frame the controlled side draws round its
// screens while a peer watches them: on or off, its width and its colour.
// The frame overlay watches the same settings.

#include <QCheckBox>
#include <QColor>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <functional>

#include "ui/settings/table_page.h"

namespace ui {

class privacy_page_t : public table_page_t {
 public:
  static constexpr int min_width = 1;
  static constexpr int max_width = 20;

  privacy_page_t(const settings_context_t& context, const page_row_t& row);

  // The colour picker, replaced by tests; an invalid colour is a cancel.
  std::function<QColor(QWidget* parent, const QColor& current)> pick_colour;

  QCheckBox* enabled() const { return enabled_; }
  QSlider* width_slider() const { return width_slider_; }
  QLineEdit* width_field() const { return width_field_; }
  QPushButton* colour_button() const { return colour_button_; }
  QColor shown_colour() const { return colour_; }
  // What a picked colour does: stored by its sRGB components.
  void colour_changed(const QColor& colour);

 protected:
  void build() override;
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void show_colour(const QColor& colour);
  void write_width(int width);

  QCheckBox* enabled_ = nullptr;
  QSlider* width_slider_ = nullptr;
  QLineEdit* width_field_ = nullptr;
  QPushButton* colour_button_ = nullptr;
  QColor colour_;
};

}  // namespace ui
