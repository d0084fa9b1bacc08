#include "ui/main/link_button.h"

#include <QDesktopServices>
#include <QEvent>

#include "ui/widgets/small_widgets.h"

namespace ui {

bool is_web_link(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

link_button_t::link_button_t(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  connect(this, &QPushButton::clicked, this, [this] { clicked_now(); });
}

void link_button_t::set_url(const QUrl& url) {
  url_ = url;
  follow_state();
}

void link_button_t::set_click_handler(std::function<void()> handler) {
  handler_ = std::move(handler);
}

void link_button_t::set_underlined_title(const QString& title) {
  setText(title);
  QFont shown = font();
  shown.setUnderline(true);
  setFont(shown);
}

void link_button_t::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) follow_state();
}

// The tool tip and the cursor follow the enabled state.
void link_button_t::follow_state() {
  const bool link = is_web_link(url_);
  setToolTip(link && isEnabled() ? url_tooltip(url_) : QString());
  if (link && isEnabled()) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void link_button_t::clicked_now() {
  opened_ = false;
  if (handler_) {
    handler_();
    return;
  }
  if (!url_.isValid() || !is_web_link(url_)) return;
  opened_ = open_ ? open_(url_) : QDesktopServices::openUrl(url_);
}

}  // namespace ui
