#include "ui/widgets/small_widgets.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <algorithm>

namespace ui {

QString url_tooltip(const QUrl& url) {
  const QString text = url.toString();
  const qsizetype query = text.indexOf(QLatin1Char('?'));
  return query < 0 ? text : text.left(query);
}

QColor grey_500() { return QColor(85, 85, 85); }
QColor grey_600() { return QColor(75, 75, 75); }
QColor grey_700() { return QColor(37, 37, 37); }
QColor grey_800() { return QColor(26, 26, 26); }

int text_width(const QString& text, const QFont& font) {
  return QFontMetrics(font).horizontalAdvance(text);
}

std::vector<double> jump_heights() {
  std::vector<double> heights;
  double velocity = 4.5;
  double height = 0;
  // Bounded: with these constants it lands for good after 77 steps.
  for (int step = 0; step < 1000; ++step) {
    const double next = velocity / 10 + height;
    velocity = next < 0 ? velocity * -0.7 - 0.2 : velocity - 0.2;
    height = std::max(0.0, next);
    heights.push_back(height);
    if (height == 0 && velocity < 2.0) break;
  }
  return heights;
}

QVariantAnimation* make_jump_animation(QObject* parent) {
  auto* animation = new QVariantAnimation(parent);
  const std::vector<double> heights = jump_heights();
  animation->setDuration(static_cast<int>(heights.size()) * 100);
  animation->setLoopCount(1);
  animation->setStartValue(0.0);
  for (std::size_t i = 0; i < heights.size(); ++i) {
    animation->setKeyValueAt(static_cast<double>(i + 1) / static_cast<double>(heights.size()),
                             -heights[i]);
  }
  return animation;
}

link_label_t::link_label_t(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setTextInteractionFlags(Qt::NoTextInteraction);
  setCursor(Qt::PointingHandCursor);
  restyle();
}

void link_label_t::set_appearance(appearance_t appearance) {
  appearance_ = appearance;
  restyle();
}

void link_label_t::set_link(const QUrl& url) {
  url_ = url;
  setToolTip(isEnabled() ? url_tooltip(url) : QString());
}

void link_label_t::restyle() {
  QFont f = font();
  const bool active = hovered_ && isEnabled();
  f.setUnderline(appearance_ == underlined || (appearance_ == underlined_on_hover && active));
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, appearance_ == coloured_on_hover && active
                                       ? palette().color(QPalette::Highlight)
                                       : QLabel().palette().color(QPalette::WindowText));
  setPalette(p);
}

void link_label_t::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  restyle();
  QLabel::enterEvent(event);
}

void link_label_t::leaveEvent(QEvent* event) {
  hovered_ = false;
  restyle();
  QLabel::leaveEvent(event);
}

void link_label_t::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (!isEnabled() || event->button() != Qt::LeftButton || !rect().contains(event->pos())) return;
  if (on_click_) {
    on_click_();
  } else if (url_.isValid()) {
    QDesktopServices::openUrl(url_);
  }
}

}  // namespace ui
