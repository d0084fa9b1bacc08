/*
 * Builds a fixed-size tile from a notice, with title, message and link stacked on the left and a
 * close button at the top right. Clicks on the link and the button end in open_link and
 * close_tile, which only call the owner's hooks; the tile itself writes no setting. paintEvent
 * draws the rounded gradient behind the child widgets.
 */
#include "ui/main/tiles/consent_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "ui/widgets/small_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

consent_notice_t consent_notice_t::from_texts(app::i_ui_texts_t& texts) {
  consent_notice_t notice;
  notice.title = ui_text(texts, "tq.telemetry.consent_title");
  notice.message = ui_text(texts, "tq.telemetry.consent_text");
  notice.link_text = ui_text(texts, "tq.connect.feature.telemetry.settings_link");
  return notice;
}

// The body reads notice_ and not the parameter, which has been moved from by then.
consent_tile_t::consent_tile_t(consent_notice_t notice, hooks_t hooks, QWidget* parent)
    : QFrame(parent), notice_(std::move(notice)), hooks_(std::move(hooks)) {
  setObjectName("consentTile");
  setFixedSize(width, height);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 4, 6);
  auto* texts = new QVBoxLayout;
  title_ = new QLabel(notice_.title);
  title_->setObjectName("consentTitle");
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->setWordWrap(true);
  message_ = new QLabel(notice_.message);
  message_->setObjectName("consentMessage");
  message_->setWordWrap(true);
  link_ = new link_label_t(notice_.link_text);
  link_->setObjectName("consentLink");
  link_->set_appearance(link_label_t::underlined);
  link_->set_click_handler([this] { open_link(); });
  // The cast gives the list a single element type. The button below needs ButtonText instead of
  // WindowText.
  for (QLabel* label : {title_, message_, static_cast<QLabel*>(link_)}) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, notice_.text_colour);
    label->setPalette(p);
  }
  texts->addWidget(title_);
  texts->addWidget(message_, 1);
  texts->addWidget(link_);
  // The labels have no parent until here: joining the row, which is already this tile's layout,
  // makes the tile their owner.
  row->addLayout(texts, 1);
  close_ = new QToolButton;
  close_->setObjectName("consentClose");
  close_->setText(QStringLiteral("\u2715"));
  close_->setAutoRaise(true);
  QPalette dark = close_->palette();
  dark.setColor(QPalette::ButtonText, notice_.text_colour);
  close_->setPalette(dark);
  row->addWidget(close_, 0, Qt::AlignTop);
  connect(close_, &QToolButton::clicked, this, [this] { close_tile(); });
}

void consent_tile_t::open_link() {
  // A copy: the hook may drop this tile.
  const auto accepted = hooks_.accepted;
  if (accepted) accepted();
}

// Copied as in open_link, since destroying the tile would destroy the function while it runs. An
// empty hook makes the click do nothing.
void consent_tile_t::close_tile() {
  const auto closed = hooks_.closed;
  if (closed) closed();
}

void consent_tile_t::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // 315 degrees, counted anticlockwise from the x axis with y up: from
  // the top left corner down to the bottom right one.
  const double radians = gradient_angle * M_PI / 180.0;
  const QPointF centre = QRectF(rect()).center();
  // Half the diagonal, about 233.8 for 452 by 120. Along the 45 degree line the corners lie only
  // about 202.2 from the centre, so they sit inside the gradient, at about 0.07 and 0.93.
  const double reach = std::hypot(width, height) / 2.0;
  const QPointF along(std::cos(radians) * reach, -std::sin(radians) * reach);
  QLinearGradient gradient(centre - along, centre + along);
  gradient.setColorAt(0, notice_.gradient_start);
  gradient.setColorAt(1, notice_.gradient_end);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), corner_radius, corner_radius);
  painter.fillPath(shape, gradient);
}

}  // namespace ui
