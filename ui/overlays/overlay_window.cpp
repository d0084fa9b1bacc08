/*
 * Keeps the state of one screen's overlay in a view, paints it, and cuts the window that holds the
 * view down to the pixels it draws. Each change of that state ends in changed(), which schedules a
 * repaint and runs the callback the window installed; the window then asks for drawn_region() and
 * uses it as its mask, or hides when it is empty. So drawn_region() and paintEvent() must agree:
 * whatever is painted outside the region is cut off. Pulses are independent of the object's
 * visibility and drive a timer that runs until the last one is over.
 */
#include "ui/overlays/overlay_window.h"

#include <QBitmap>
#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>

namespace ui {

namespace {

constexpr int pulse_frame_ms = 16;

// 0 at a pulse's start and end, 1 at its middle.
double pulse_phase(std::int64_t elapsed_ms) {
  // Rises over the first half and falls over the second: with a half of 200 ms, 100 ms and 300 ms
  // both give 0.5. The clamp keeps the result within 0 to 1 when the clock steps back or a tick
  // comes late.
  const double half = overlay_view_t::pulse_half_ms;
  const double t = std::clamp(static_cast<double>(elapsed_ms), 0.0, 2 * half);
  return t <= half ? t / half : (2 * half - t) / half;
}

}  // namespace

overlay_view_t::overlay_view_t(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  pulse_timer_.setInterval(pulse_frame_ms);
  QObject::connect(&pulse_timer_, &QTimer::timeout, this, [this] { tick(); });
}

std::int64_t overlay_view_t::now_ms() const {
  return clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
}

void overlay_view_t::changed() {
  update();
  if (changed_) changed_();
}

void overlay_view_t::create_object(const description_t& description, kind_t kind) {
  if (kind == kind_frame) {
    kind_ = kind;
    if (!has_object_) {
      has_object_ = true;
      // Hidden until the delayed show below has run, so the changed() at the end adds no ring to
      // the region yet.
      visible_ = false;
    }
    show_object(true);
    if (description.width) {
      const double ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
      // Device pixels become view points: a width of 5 at ratio 2 is stored as 2.5. Without a
      // width or colour in the description the earlier value stays.
      frame_width_ = static_cast<double>(*description.width) / ratio;
    }
    if (description.colour) colour_ = *description.colour;
    changed();
    return;
  }
  // A view that already holds an object, a frame included, is never turned into a cursor.
  if (kind != kind_cursor || has_object_) return;
  kind_ = kind;
  has_object_ = true;
  title_ = description.title.value_or(QString());
  colour_ = description.colour.value_or(QColor(Qt::white));
  // A cursor starts hidden and needs a later show_object(true).
  show_object(false);
}

void overlay_view_t::show_object(bool shown) {
  if (!has_object_) return;
  if (kind_ == kind_frame && !frame_created_) {
    ++pending_shows_;
    // The deferred work may outlive the view, so it holds a guarded pointer and does nothing once
    // the view is gone.
    const auto work = [view = QPointer<overlay_view_t>(this), shown] {
      if (!view) return;
      --view->pending_shows_;
      view->frame_created_ = true;
      view->apply_shown(shown);
    };
    if (defer_) {
      defer_(first_show_delay_ms, work);
    } else {
      QTimer::singleShot(first_show_delay_ms, this, work);
    }
    return;
  }
  apply_shown(shown);
}

void overlay_view_t::apply_shown(bool shown) {
  visible_ = shown;
  changed();
}

void overlay_view_t::update_position(QPoint at) {
  if (!has_object_ || kind_ != kind_cursor) return;
  position_ = at;
  changed();
}

void overlay_view_t::action(const description_t& description, kind_t) {
  if (kind_ != kind_cursor || !description.animate_click || !description.frame ||
      !description.colour) {
    return;
  }
  // Added even while the cursor is hidden; overlapping clicks each keep their own start time and
  // colour.
  pulses_.push_back(pulse_t{*description.frame, *description.colour, now_ms()});
  if (!pulse_timer_.isActive()) pulse_timer_.start();
  changed();
}

QRectF overlay_view_t::pulse_circle(const pulse_t& pulse, std::int64_t now) const {
  // Grows about the centre of the click's rectangle: a 40 by 40 one at (410, 240) is 60 by 60 at
  // (400, 230) after 100 ms, where the phase is 0.5.
  const double grow = 1.0 + pulse_phase(now - pulse.start_ms);
  const QRectF r(pulse.rect);
  const QPointF centre = r.center();
  return {centre.x() - r.width() * grow / 2, centre.y() - r.height() * grow / 2, r.width() * grow,
          r.height() * grow};
}

void overlay_view_t::tick() {
  const std::int64_t now = now_ms();
  const auto over = [now](const pulse_t& p) { return now - p.start_ms >= 2 * pulse_half_ms; };
  pulses_.erase(std::remove_if(pulses_.begin(), pulses_.end(), over), pulses_.end());
  if (pulses_.empty()) pulse_timer_.stop();
  // Also needed when the last pulse has just gone: it clears the circle and lets the window shrink
  // or hide.
  changed();
}

void overlay_view_t::set_picture(QImage picture) {
  picture_ = std::move(picture);
  // Worked out once per picture and kept, because the region is asked for on each pulse tick and a
  // scan of all pixels there would be costly. A null picture leaves it empty.
  picture_region_ = QRegion();
  if (!picture_.isNull()) {
    // The shape of what the picture draws: its pixels that are not clear.
    // Qt's own alpha mask leaves out every pixel below half opacity, which
    // is each pen stroke at the palette's stored alpha: any alpha counts.
    const QImage source = picture_.convertToFormat(QImage::Format_ARGB32);
    QImage drawn(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
      const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y));
      auto* to = reinterpret_cast<QRgb*>(drawn.scanLine(y));
      for (int x = 0; x < source.width(); ++x) to[x] = qAlpha(from[x]) != 0 ? 0xff000000u : 0u;
    }
    picture_region_ = QRegion(QBitmap::fromImage(drawn.createAlphaMask()));
  }
  changed();
}

QRegion overlay_view_t::drawn_region() const {
  QRegion region = picture_region_;
  if (has_object_ && visible_) {
    if (kind_ == kind_frame) {
      // A region has whole pixels only, so the width is rounded and is at least 1: 2.5 gives a
      // ring of 3.
      const int w = std::max(1, static_cast<int>(frame_width_ + 0.5));
      // A fully clear colour adds nothing, so such a frame alone does not keep the window mapped.
      if (colour_.alpha() > 0) {
        region += QRegion(rect()).subtracted(QRegion(rect().adjusted(w, w, -w, -w)));
      }
    } else if (kind_ == kind_cursor) {
      region += QRegion(cursor_rect());
    }
  }
  const std::int64_t now = now_ms();
  for (const pulse_t& pulse : pulses_) {
    // The margin of 2 leaves room for the outline, which reaches past the circle, and its smoothed
    // edge.
    region +=
        QRegion(pulse_circle(pulse, now).toAlignedRect().adjusted(-2, -2, 2, 2), QRegion::Ellipse);
  }
  return region;
}

void overlay_view_t::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame's ring follows rect(), so a new size needs a new mask.
  changed();
}

void overlay_view_t::paint_cursor(QPainter& painter) {
  const QPoint o = position_;
  QPainterPath arrow;
  arrow.moveTo(o);
  arrow.lineTo(o + QPoint(0, 18));
  arrow.lineTo(o + QPoint(5, 14));
  arrow.lineTo(o + QPoint(9, 22));
  arrow.lineTo(o + QPoint(12, 21));
  arrow.lineTo(o + QPoint(8, 13));
  arrow.lineTo(o + QPoint(14, 13));
  arrow.closeSubpath();
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(colour_);
  painter.drawPath(arrow);

  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(14);
  const QFontMetrics metrics(font);
  // The label starts 18 to the right of the arrow's tip, so 162 of the 180 points remain; a longer
  // name is elided, as the mask ends at cursor_rect().
  const int label_width = cursor_size.width() - 18;
  const QString text = metrics.elidedText(title_, Qt::ElideRight, label_width);
  QPainterPath label;
  label.addText(o + QPoint(18, 18 + metrics.ascent()), font, text);
  // Filled glyphs with an outline, readable on any background.
  painter.setPen(QPen(palette().color(QPalette::Base), 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(label);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::WindowText));
  painter.drawPath(label);
}

void overlay_view_t::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Source mode replaces the old pixels with clear ones; blending a transparent colour over them
  // would change nothing.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), Qt::transparent);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!picture_.isNull()) painter.drawImage(0, 0, picture_);
  if (has_object_ && visible_) {
    if (kind_ == kind_frame) {
      const double w = frame_width_;
      painter.setPen(QPen(colour_, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
      painter.setBrush(Qt::NoBrush);
      // A pen straddles its path, so the rectangle is inset by half the width: a width of 5 then
      // covers the outer 5 points and none is lost past the edge.
      painter.drawRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    } else if (kind_ == kind_cursor) {
      paint_cursor(painter);
    }
  }
  const std::int64_t now = now_ms();
  for (const pulse_t& pulse : pulses_) {
    const double phase = pulse_phase(now - pulse.start_ms);
    // From 0.2 at either end to 0.6 at the middle. Set after the picture and object are painted,
    // so it fades the pulses alone.
    painter.setOpacity(0.2 + 0.4 * phase);
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(pulse.colour);
    painter.drawEllipse(pulse_circle(pulse, now));
  }
}

overlay_window_t::overlay_window_t()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus),
      view_(new overlay_view_t(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // The window's shape and visibility hang on this callback; setting another one through view()
  // would cut them off from the view's changes.
  view_->set_changed([this] { reshape(); });
}

void overlay_window_t::move_to_screen(const QRect& frame) {
  setGeometry(frame);
  view_->setGeometry(QRect(QPoint(0, 0), frame.size()));
  // Called outright because a move without a change of size brings the view no resize event, and a
  // hidden widget gets its own only later.
  reshape();
}

void overlay_window_t::reshape() {
  const QRegion region = view_->drawn_region();
  // An empty region must not reach setMask(), which would take it as no mask and leave the whole
  // window unshaped.
  if (region.isEmpty() || geometry().isEmpty()) {
    if (isVisible()) hide();
    return;
  }
  // Masked before it is shown, so the window does not appear unshaped first.
  setMask(region);
  if (!isVisible()) show();
}

}  // namespace ui
