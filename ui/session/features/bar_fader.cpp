#include "ui/session/features/bar_fader.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace ui {

bar_fader_t::bar_fader_t(QWidget* area, QWidget* bar, timing_t timing)
    : QObject(bar),
      area_(area),
      timing_(timing),
      effect_(new QGraphicsOpacityEffect(bar)),
      animation_(new QPropertyAnimation(effect_, "opacity", this)) {
  effect_->setOpacity(1.0);
  bar->setGraphicsEffect(effect_);
  hide_.setSingleShot(true);
  hide_.setInterval(timing_.hide_after_ms);
  connect(&hide_, &QTimer::timeout, this, [this] { fade_to(0.0); });
  if (area_) area_->installEventFilter(this);
}

double bar_fader_t::opacity() const { return effect_->opacity(); }

bool bar_fader_t::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    if (event->type() == QEvent::Enter) {
      hide_.stop();
      fade_to(1.0);
    } else if (event->type() == QEvent::Leave) {
      hide_.start();
    }
  }
  return QObject::eventFilter(watched, event);
}

void bar_fader_t::fade_to(double opacity) {
  animation_->stop();
  animation_->setDuration(timing_.fade_ms);
  animation_->setStartValue(effect_->opacity());
  animation_->setEndValue(opacity);
  animation_->start();
}

}  // namespace ui
