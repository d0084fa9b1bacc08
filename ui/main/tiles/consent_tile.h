#pragma once
// The notice that asks the user about usage-data reporting: a tile on a
// grey gradient with a link to the privacy settings and a close button.
// The link records the consent, opens the settings and refreshes the
// tiles; the close hides the notice for good (a setting in the user's
// file) and records nothing. Main thread.

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QToolButton;

namespace app {
class i_ui_texts_t;
}  // namespace app

namespace ui {

class link_label_t;

// What the notice shows.
struct consent_notice_t {
  QString title, message, link_text;
  QColor text_colour{Qt::black};
  QColor gradient_start{180, 180, 180};
  QColor gradient_end{221, 221, 221};

  static consent_notice_t from_texts(app::i_ui_texts_t& texts);
};

class consent_tile_t : public QFrame {
 public:
  struct hooks_t {
    std::function<void()> accepted;
    std::function<void()> closed;
  };
  static constexpr int width = 452;
  static constexpr int height = 120;
  static constexpr int corner_radius = 4;
  static constexpr int gradient_angle = 315;

  consent_tile_t(consent_notice_t notice, hooks_t hooks, QWidget* parent = nullptr);

  const consent_notice_t& notice() const { return notice_; }
  QLabel* title_field() const { return title_; }
  QLabel* message_field() const { return message_; }
  link_label_t* link_button() const { return link_; }
  QToolButton* close_button() const { return close_; }

  void open_link();
  void close_tile();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  consent_notice_t notice_;
  hooks_t hooks_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  link_label_t* link_ = nullptr;
  QToolButton* close_ = nullptr;
};

}  // namespace ui
