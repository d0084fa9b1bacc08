#pragma once
// The tile of one in-app message: its coloured box (a click anywhere on it
// is a click on the tile, with the pointing hand only when the message has
// a link), title, text, picture and the close button the message asks
// for. A click reports and opens the link, only when it is https; a close
// reports and drops the message. Main thread.

#include <QFrame>
#include <functional>

#include "ui/main/tiles/news_message.h"

class QLabel;
class QToolButton;

namespace ui {

class news_tile_t : public QFrame {
 public:
  struct hooks_t {
    // The message system hears of the click (and the channel may close).
    std::function<void(const news_message_t&)> clicked;
    std::function<void(const news_message_t&)> closed;
    // Where an https link opens; false when nothing opened it.
    std::function<bool(const QUrl&)> open_url;
  };
  static constexpr int narrow_width = 220;
  static constexpr int wide_width = 452;
  static constexpr int height = 120;

  news_tile_t(news_message_t message, hooks_t hooks, QWidget* parent = nullptr);

  const news_message_t& message() const { return message_; }
  QLabel* title_field() const { return title_; }
  QLabel* text_field() const { return text_; }
  QLabel* image_view() const { return image_; }
  QToolButton* close_button() const { return close_; }
  bool has_link() const;

  void click();
  void close_tile();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void update_view();

  news_message_t message_;
  hooks_t hooks_;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* image_ = nullptr;
  QToolButton* close_ = nullptr;
};

}  // namespace ui
