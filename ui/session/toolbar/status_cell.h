#pragma once
// The status strip of a session window's toolbar: the remote user's name
// beside the session's indicators (connection kind, privacy with the
// recording dot, disk and network activity), the button of files waiting
// on the remote side (it jumps every two seconds until they are fetched,
// then a progress bar while they arrive) and the button that ends the
// session. One widget: the indicators are painted and each has its own
// tooltip; the three buttons are children. Main thread only.

#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "config/i18n/translation_source.h"

class QProgressBar;
class QToolButton;
class QVariantAnimation;

namespace ui {

class status_cell_t : public QWidget {
 public:
  struct actions_t {
    std::function<void()> session_info;
    std::function<void()> accept_files;
    std::function<void()> disconnect;
  };

  explicit status_cell_t(app::i_ui_texts_t& texts, QWidget* parent = nullptr);
  void set_actions(actions_t actions) { actions_ = std::move(actions); }

  void set_network_activity(bool on);
  void set_disk_activity(bool on);
  void set_direct_connection(bool direct);
  void set_privacy(bool on);
  void set_recording(bool on);
  void received_files();
  void file_progress(unsigned percent);
  void clipboard_files_cancelled();
  void show_indicators(bool on);
  void set_remote_user(const QString& text);

  bool network_activity() const { return network_; }
  bool disk_activity() const { return disk_; }
  bool direct_connection() const { return direct_; }
  bool privacy() const { return privacy_; }
  bool recording() const { return recording_; }
  bool indicators_shown() const { return indicators_; }
  bool file_waiting() const { return file_waiting_; }
  bool waiting_timer_runs() const { return waiting_.isActive(); }
  bool progress_shown() const;
  int progress_value() const;
  QString remote_user() const { return user_; }
  QToolButton& file_button() { return *file_; }
  QToolButton& connection_button() { return *connection_; }
  QToolButton& disconnect_button() { return *disconnect_; }
  // The tooltip the strip gives at `point`, empty where there is none.
  QString tooltip_at(QPoint point) const;
  QString privacy_tooltip() const;
  // Where the name is drawn.
  int text_x() const;

  static constexpr int waiting_interval_ms = 2000;

  QSize sizeHint() const override { return {340, 25}; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place_buttons();
  void jump();
  void stop_waiting();
  void end_file_indication();
  void update_visibility();

  app::i_ui_texts_t& texts_;
  actions_t actions_;
  QToolButton* connection_;
  QToolButton* file_;
  QToolButton* disconnect_;
  QProgressBar* progress_;
  QTimer waiting_;
  QPointer<QVariantAnimation> jumping_;
  int file_y_ = 5;
  bool network_ = false;
  bool disk_ = false;
  bool direct_ = false;
  bool privacy_ = false;
  bool recording_ = false;
  bool indicators_ = true;
  bool file_waiting_ = false;
  QString user_;
};

// The painted regions of the strip.
inline constexpr QRect status_privacy_rect{22, 6, 14, 14};
inline constexpr QRect status_disk_rect{40, 6, 14, 14};
inline constexpr QRect status_network_rect{58, 6, 14, 14};

}  // namespace ui
