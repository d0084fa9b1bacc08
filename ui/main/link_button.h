#pragma once
// A button that acts as a web link once it is given one: the pointing hand
// over it, the link's tool tip (up to its query) while enabled, and a click
// that opens the link, unless the button has a click handler of its own,
// which then runs instead. Only https links open: a link comes from
// tables and messages that others may write. Main thread only.

#include <QPushButton>
#include <QUrl>
#include <functional>

namespace ui {

// An https link with a host: the only kind the windows open from links.
bool is_web_link(const QUrl& url);

class link_button_t : public QPushButton {
 public:
  explicit link_button_t(const QString& text = QString(), QWidget* parent = nullptr);

  const QUrl& url() const { return url_; }
  // An invalid url makes it a plain button again.
  void set_url(const QUrl& url);
  // Runs on a click instead of opening the link.
  void set_click_handler(std::function<void()> handler);
  // Where links open; null: the desktop's browser.
  void set_opener(std::function<bool(const QUrl&)> open) { open_ = std::move(open); }

  QString underlined_title() const { return text(); }
  void set_underlined_title(const QString& title);

  // What a click did last: the link opened (false for a refused link).
  bool opened_last() const { return opened_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void clicked_now();
  void follow_state();

  QUrl url_;
  std::function<void()> handler_;
  std::function<bool(const QUrl&)> open_;
  bool opened_ = false;
};

}  // namespace ui
