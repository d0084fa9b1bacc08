#pragma once
// The bar over a recording being played: play/pause, restart and fast
// forward, a progress bar that seeks where it is clicked, the elapsed time
// and the length, and the speed. Every control ends in one request of the
// session's playback control; while the player seeks, length and position
// reports and clicks are dropped. Main thread only.

#include <QProgressBar>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "base/logging/logger.h"
#include "session/outgoing/session_interfaces.h"

class QLabel;
class QToolButton;

namespace ui {

// "mm:ss" below an hour, else "hh:mm:ss" (hours not wrapped), of whole seconds.
QString playback_time_text(std::uint64_t milliseconds);

// A progress bar that turns a press into the fraction of its width.
class seek_bar_t final : public QProgressBar {
 public:
  explicit seek_bar_t(QWidget* parent = nullptr) : QProgressBar(parent) {}
  std::function<void(double)> clicked;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
};

class playback_bar_t final : public QWidget {
 public:
  static constexpr int speed_steps[5] = {1, 2, 5, 10, 30};

  explicit playback_bar_t(QWidget* parent = nullptr);

  // Not owned; set before any control can be used.
  void set_control(app::playback_controller_t* control) { control_ = control; }

  void set_recording_length(std::uint64_t ms);
  void update_progress(std::uint64_t ms);
  void update_seek_state(bool seeking);
  void update_playing(bool playing);

  // The controls' actions.
  void play_or_pause_pressed();
  void forward_pressed();
  void restart_pressed();
  void seek_at(double fraction);

  bool in_seek() const { return in_seek_; }
  int gear() const { return gear_; }
  std::uint64_t length() const { return length_; }
  std::uint64_t position() const { return position_; }
  QToolButton& play_button() { return *play_; }
  QToolButton& stop_button() { return *stop_; }
  QToolButton& forward_button() { return *forward_; }
  seek_bar_t& progress() { return *progress_; }
  QLabel& elapsed_label() { return *elapsed_; }
  QLabel& length_label() { return *length_label_; }
  QLabel& speed_label() { return *speed_; }
  double progress_opacity() const { return opacity_; }

 protected:
  // The play button's paint: the bar is laid out and on the screen.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the bar shows and where its controls are, once per change while
  // shown: for a person reading the log and for tests driving the window.
  void log_shown();
  void update_time_labels();
  void set_progress_opacity(double opacity);

  app::playback_controller_t* control_ = nullptr;
  int gear_ = 0;
  bool in_seek_ = false;
  std::uint64_t length_ = 0;
  std::uint64_t position_ = 0;
  double opacity_ = 1.0;
  QToolButton* play_;
  QToolButton* stop_;
  QToolButton* forward_;
  seek_bar_t* progress_;
  QLabel* elapsed_;
  QLabel* length_label_;
  QLabel* speed_;
  QString logged_;
  base::logger_t logger_{"playback_bar"};
};

}  // namespace ui
