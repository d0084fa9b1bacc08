/*
 * Shows one message as a fixed-size box and turns mouse input into calls on the hooks. The
 * constructor builds the child widgets once and update_view fills them from message_, which does
 * not change afterwards. A left click goes from mouseReleaseEvent to click, the close button to
 * close_tile. Neither removes the tile; that is left to whoever supplied the hooks.
 */
#include "ui/main/tiles/news_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "ui/main/link_button.h"

namespace ui {

news_tile_t::news_tile_t(news_message_t message, hooks_t hooks, QWidget* parent)
    : QFrame(parent), message_(std::move(message)), hooks_(std::move(hooks)) {
  setObjectName("newsTile");
  // Without this the Window colour that update_view sets would not be painted.
  setAutoFillBackground(true);
  setFixedSize(message_.is_wide() ? wide_width : narrow_width, height);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 6, 4, 6);
  // The children are made without a parent; the layout, installed on the tile, makes the tile
  // their owner.
  image_ = new QLabel;
  image_->setObjectName("newsImage");
  row->addWidget(image_);
  auto* texts = new QVBoxLayout;
  title_ = new QLabel;
  title_->setObjectName("newsTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setWordWrap(true);
  text_ = new QLabel;
  text_->setObjectName("newsText");
  text_->setWordWrap(true);
  // The labels pass clicks on to the box.
  for (QLabel* label : {image_, title_, text_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(title_);
  texts->addWidget(text_, 1);
  row->addLayout(texts, 1);
  close_ = new QToolButton;
  close_->setObjectName("newsClose");
  close_->setText(QStringLiteral("\u2715"));
  close_->setAutoRaise(true);
  // White over the message's colours.
  QPalette light = close_->palette();
  light.setColor(QPalette::ButtonText, Qt::white);
  close_->setPalette(light);
  row->addWidget(close_, 0, Qt::AlignTop);
  connect(close_, &QToolButton::clicked, this, [this] { close_tile(); });
  // Last, since it writes to all four child widgets.
  update_view();
}

bool news_tile_t::has_link() const { return is_web_link(message_.url()); }

void news_tile_t::update_view() {
  const QImage& picture = message_.image();
  if (picture.isNull()) {
    image_->hide();
  } else {
    // The picture fits a square of 120 - 12 = 108 pixels, or 432 without a title: a 400x100
    // picture becomes 108x27 beside a title and 432x108 without one.
    image_->setPixmap(QPixmap::fromImage(
        picture.scaled(QSize(height - 12, height - 12) * (message_.title().isEmpty() ? 4 : 1),
                       Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  }
  title_->setText(message_.title());
  text_->setText(message_.text());
  title_->setVisible(!message_.title().isEmpty());
  text_->setVisible(!message_.text().isEmpty());
  close_->setVisible(message_.shows_close_button());
  QPalette shown = palette();
  shown.setColor(QPalette::Window, message_.background_colour().value_or(Qt::transparent));
  setPalette(shown);
  if (message_.title_colour()) {
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, *message_.title_colour());
    title_->setPalette(p);
  }
  if (message_.text_colour()) {
    QPalette p = text_->palette();
    p.setColor(QPalette::WindowText, *message_.text_colour());
    text_->setPalette(p);
  }
  if (has_link()) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(message_.url().toString(QUrl::RemoveQuery));
  } else {
    unsetCursor();
  }
}

void news_tile_t::click() {
  // Copies: the hooks may drop this tile.
  const news_message_t message = message_;
  const auto open = hooks_.open_url;
  if (hooks_.clicked) hooks_.clicked(message);
  // Reads the local copies and not has_link(), which would use message_ after the hook ran.
  if (is_web_link(message.url()) && open) open(message.url());
}

void news_tile_t::close_tile() {
  const news_message_t message = message_;
  if (hooks_.closed) hooks_.closed(message);
}

void news_tile_t::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first because the tile may be gone once click() returns. A release
  // outside the box cancels the click.
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

}  // namespace ui
