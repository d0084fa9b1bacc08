/*
 * Shows how far a recording has played and turns button presses and clicks on the progress bar
 * into calls on control_. Reports come in through set_recording_length, update_progress and
 * update_seek_state, which store the value and refresh the labels from it. While in_seek_ is set,
 * reports of length and position and new seeks are dropped and the buttons are disabled.
 */
#include "ui/session/features/playback_bar.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace ui {

QString playback_time_text(std::uint64_t milliseconds) {
  const std::uint64_t s = milliseconds / 1000;
  const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  // 3599999 ms gives 59:59 and 3600000 ms gives 01:00:00. The two digits are a minimum, so
  // 360000000 ms gives 100:00:00.
  if (s < 3600) return QString::asprintf("%02llu:%02llu", u(s / 60), u(s % 60));
  return QString::asprintf("%02llu:%02llu:%02llu", u(s / 3600), u(s / 60 % 60), u(s % 60));
}

void seek_bar_t::mousePressEvent(QMouseEvent* event) {
  // Taken here, not passed on: the bar does not track the mouse.
  event->accept();
  // A bar without width has no fraction to give, and the division below would be by zero.
  if (width() <= 0 || !clicked) return;
  clicked(event->position().x() / double(width()));
}

playback_bar_t::playback_bar_t(QWidget* parent)
    : QWidget(parent),
      play_(new QToolButton(this)),
      stop_(new QToolButton(this)),
      forward_(new QToolButton(this)),
      progress_(new seek_bar_t(this)),
      elapsed_(new QLabel(this)),
      length_label_(new QLabel(this)),
      speed_(new QLabel(this)) {
  setObjectName("playback_bar");
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  play_->setCheckable(true);
  stop_->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
  forward_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  progress_->setTextVisible(false);
  progress_->setRange(0, 1000);
  progress_->setValue(0);
  progress_->setMinimumWidth(240);
  progress_->clicked = [this](double fraction) { seek_at(fraction); };
  speed_->hide();
  layout->addWidget(play_);
  layout->addWidget(stop_);
  layout->addWidget(forward_);
  layout->addWidget(elapsed_);
  layout->addWidget(progress_, 1);
  layout->addWidget(length_label_);
  layout->addWidget(speed_);
  connect(play_, &QToolButton::clicked, this, [this] { play_or_pause_pressed(); });
  connect(stop_, &QToolButton::clicked, this, [this] { restart_pressed(); });
  connect(forward_, &QToolButton::clicked, this, [this] { forward_pressed(); });
  update_playing(false);
  update_time_labels();
  play_->installEventFilter(this);
}

void playback_bar_t::set_recording_length(std::uint64_t ms) {
  if (in_seek_) return;
  length_ = ms;
  if (position_ > length_) position_ = length_;
  update_time_labels();
  update_playing(true);
}

void playback_bar_t::update_progress(std::uint64_t ms) {
  if (in_seek_) return;
  position_ = ms;
  update_time_labels();
  if (position_ == length_) update_playing(false);
}

void playback_bar_t::update_seek_state(bool seeking) {
  in_seek_ = seeking;
  set_progress_opacity(seeking ? 0.3 : 1.0);
  // The progress bar itself stays enabled; seek_at turns its clicks away.
  for (QToolButton* b : {play_, stop_, forward_}) b->setEnabled(!seeking);
  update_time_labels();
}

void playback_bar_t::update_playing(bool playing) {
  play_->setChecked(playing);
  play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

void playback_bar_t::play_or_pause_pressed() {
  // The button is checkable and Qt flips it before it emits clicked, so this is already the state
  // asked for. update_playing then brings the icon in line; setChecked does not emit clicked, so
  // nothing loops.
  const bool playing = play_->isChecked();
  update_playing(playing);
  if (control_ == nullptr) return;
  if (!playing) {
    control_->set_paused(true);
  } else if (position_ == length_) {
    // At the end there is nothing left to resume, so play starts over.
    control_->restart();
  } else {
    control_->set_paused(false);
  }
}

void playback_bar_t::forward_pressed() {
  // Steps through 1, 2, 5, 10 and 30 and then back to 1, where the speed label is hidden.
  gear_ = (gear_ + 1) % 5;
  const int step = speed_steps[gear_];
  speed_->setVisible(gear_ != 0);
  speed_->setText(QString("x%1").arg(step));
  if (control_ == nullptr) return;
  control_->set_speed(float(step));
  control_->set_paused(false);
}

void playback_bar_t::restart_pressed() {
  if (control_ != nullptr) control_->restart();
}

void playback_bar_t::seek_at(double fraction) {
  if (in_seek_ || control_ == nullptr) return;
  control_->seek(fraction < 0 ? 0 : fraction > 1 ? 1 : fraction);
}

// At 30000 of 120000 ms the bar is set to 250. A length of 0 puts it at 0 instead of dividing by
// zero, and working in double keeps the product from overflowing.
void playback_bar_t::update_time_labels() {
  elapsed_->setText((in_seek_ ? QString::fromUtf8("\u226b") : QString()) +
                    playback_time_text(position_));
  length_label_->setText(playback_time_text(length_));
  // The bar's own range is fixed; the position is shown as a share of it.
  progress_->setValue(length_ == 0 ? 0 : int(double(position_) * 1000.0 / double(length_)));
  log_shown();
}

bool playback_bar_t::eventFilter(QObject* watched, QEvent* event) {
  // Catches changes that do not log by themselves: update_playing alters the button, which
  // repaints and so logs the new state. The event is still passed on, so the button paints as
  // usual.
  if (watched == play_ && event->type() == QEvent::Paint) log_shown();
  return QWidget::eventFilter(watched, event);
}

void playback_bar_t::log_shown() {
  if (!isVisible()) return;
  const QPoint play = play_->mapToGlobal(play_->rect().center());
  const QPoint left = progress_->mapToGlobal(QPoint(0, progress_->height() / 2));
  // The progress part is the bar's left edge, its width and the y of its middle, in screen
  // coordinates, which is enough to work out where a given fraction lies. Moving the window
  // changes the numbers and so logs a new line.
  const QString line =
      QStringLiteral("%1 of %2, %3; play=%4,%5; progress=%6+%7,%8")
          .arg(elapsed_->text(), length_label_->text(),
               play_->isChecked() ? QStringLiteral("playing") : QStringLiteral("paused"))
          .arg(play.x())
          .arg(play.y())
          .arg(left.x())
          .arg(progress_->width())
          .arg(left.y());
  if (line == logged_) return;
  logged_ = line;
  logger_.info("The playback bar shows: %s", line.toUtf8().constData());
}

void playback_bar_t::set_progress_opacity(double opacity) {
  opacity_ = opacity;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(progress_->graphicsEffect());
  if (effect == nullptr) {
    effect = new QGraphicsOpacityEffect(progress_);
    progress_->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

}  // namespace ui
