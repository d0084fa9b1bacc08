#include "ui/session/toolbar/status_cell.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>

#include "ui/widgets/colours.h"
#include "ui/widgets/small_widgets.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

constexpr int palette_green = 20;

// The small pictures of the strip, drawn rather than loaded.
QIcon glyph(const QColor& colour, int kind) {
  QPixmap picture(28, 28);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 3));
  switch (kind) {
    case 0:  // connected directly: a plain link
      p.drawLine(6, 14, 22, 14);
      p.drawEllipse(QPoint(6, 14), 3, 3);
      p.drawEllipse(QPoint(22, 14), 3, 3);
      break;
    case 1:  // connected through the relay: a link with a lock
      p.drawLine(4, 20, 24, 20);
      p.drawRect(9, 8, 10, 8);
      break;
    case 2:  // files waiting
      p.drawRect(7, 4, 14, 20);
      p.drawLine(11, 10, 17, 10);
      p.drawLine(11, 15, 17, 15);
      break;
    default:  // end the session
      p.drawLine(7, 7, 21, 21);
      p.drawLine(21, 7, 7, 21);
      break;
  }
  return QIcon(picture);
}

QToolButton* small_button(QWidget* parent, const QIcon& icon, QRect frame) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(icon);
  button->setIconSize(frame.size() - QSize(2, 2));
  button->setGeometry(frame);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

void dot(QPainter& p, const QRect& symbol, const QColor& colour) {
  const QRectF at(symbol.right() + 1 - 12 + 2.5, symbol.bottom() + 1 - 5 + 2.5, 5, 5);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(at);
}

}  // namespace

status_cell_t::status_cell_t(app::i_ui_texts_t& texts, QWidget* parent)
    : QWidget(parent), texts_(texts) {
  setFixedSize(340, 25);
  setAttribute(Qt::WA_AlwaysShowToolTips);
  connection_ = small_button(this, glyph(grey_600(), 1), {4, 6, 14, 14});
  QObject::connect(connection_, &QToolButton::clicked, this, [this] {
    if (actions_.session_info) actions_.session_info();
  });
  file_ = small_button(this, glyph(palette().color(QPalette::WindowText), 2), {0, 0, 16, 16});
  file_->setCheckable(true);
  file_->setEnabled(false);
  file_->setToolTip(ui_text(texts_, "tq.status.tooltip.clipboard_files"));
  QObject::connect(file_, &QToolButton::clicked, this, [this] {
    if (actions_.accept_files) actions_.accept_files();
  });
  disconnect_ = small_button(this, glyph(grey_700(), 3), {0, 0, 10, 10});
  disconnect_->setToolTip(ui_text(texts_, "tq.accept.btn.disconnect"));
  QObject::connect(disconnect_, &QToolButton::clicked, this, [this] {
    if (actions_.disconnect) actions_.disconnect();
  });
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  progress_->setGeometry(0, 0, 20, 7);
  progress_->hide();
  waiting_.setInterval(waiting_interval_ms);
  QObject::connect(&waiting_, &QTimer::timeout, this, [this] { jump(); });
  set_privacy(false);
  set_recording(false);
  end_file_indication();
  place_buttons();
}

void status_cell_t::place_buttons() {
  const int w = width();
  disconnect_->move(w - disconnect_->width() - 6, 7);
  file_->move(w - disconnect_->width() - file_->width() - 8, file_y_);
}

void status_cell_t::resizeEvent(QResizeEvent*) { place_buttons(); }

void status_cell_t::set_network_activity(bool on) {
  network_ = on;
  update();
}

void status_cell_t::set_disk_activity(bool on) {
  disk_ = on;
  update();
}

void status_cell_t::set_direct_connection(bool direct) {
  direct_ = direct;
  connection_->setIcon(glyph(direct ? select_colour(palette_green) : grey_600(), direct ? 0 : 1));
}

void status_cell_t::set_privacy(bool on) {
  privacy_ = on;
  update();
}

void status_cell_t::set_recording(bool on) {
  recording_ = on;
  update();
}

QString status_cell_t::privacy_tooltip() const {
  QString text = ui_text(
      texts_, privacy_ ? "tq.status.tooltip.privacy" : "tq.status.tooltip.privacy_disabled");
  if (recording_) text += QStringLiteral("\n\n") + ui_text(texts_, "tq.status.tooltip.recording");
  return text;
}

void status_cell_t::received_files() {
  if (!waiting_.isActive()) waiting_.start();
  file_waiting_ = true;
  file_->setEnabled(true);
  update_visibility();
}

void status_cell_t::jump() {
  if (jumping_) jumping_->stop();
  jumping_ = make_jump_animation(this);
  jumping_->setDuration(1000);
  const int ground = file_y_;
  QObject::connect(jumping_, &QVariantAnimation::valueChanged, file_,
                   [this, ground](const QVariant& v) {
                     file_->move(file_->x(), ground + static_cast<int>(v.toDouble()));
                   });
  jumping_->start(QAbstractAnimation::DeleteWhenStopped);
}

void status_cell_t::stop_waiting() {
  if (!waiting_.isActive()) return;
  waiting_.stop();
  if (jumping_) jumping_->stop();
  file_->move(file_->x(), file_y_);
}

void status_cell_t::end_file_indication() {
  file_waiting_ = false;
  update_visibility();
}

void status_cell_t::file_progress(unsigned percent) {
  if (percent > 99) {
    progress_->hide();
    end_file_indication();
    return;
  }
  stop_waiting();
  if (progress_->isHidden()) {
    // Room for the bar: the button goes down a little, and stays there.
    file_y_ += 4;
    place_buttons();
    progress_->move(file_->x() - 2, file_y_ + 15);
    progress_->show();
  }
  progress_->setValue(static_cast<int>(percent));
  progress_->repaint();
}

void status_cell_t::clipboard_files_cancelled() {
  stop_waiting();
  progress_->hide();
  end_file_indication();
}

bool status_cell_t::progress_shown() const { return !progress_->isHidden(); }
int status_cell_t::progress_value() const { return progress_->value(); }

void status_cell_t::show_indicators(bool on) {
  indicators_ = on;
  update_visibility();
}

void status_cell_t::update_visibility() {
  connection_->setVisible(indicators_);
  file_->setVisible(indicators_ && file_waiting_);
  update();
}

void status_cell_t::set_remote_user(const QString& text) {
  user_ = text;
  update();
}

int status_cell_t::text_x() const { return indicators_ ? status_network_rect.right() + 1 + 4 : 6; }

QString status_cell_t::tooltip_at(QPoint point) const {
  if (!indicators_) return {};
  if (status_privacy_rect.contains(point)) return privacy_tooltip();
  if (status_disk_rect.contains(point)) return ui_text(texts_, "tq.status.tooltip.hdd");
  if (status_network_rect.contains(point)) return ui_text(texts_, "tq.status.tooltip.busy");
  return {};
}

bool status_cell_t::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = tooltip_at(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      QToolTip::showText(help->globalPos(), text, this, QRect(), 10000);
    }
    return true;
  }
  return QWidget::event(event);
}

void status_cell_t::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath strip;
  strip.addRoundedRect(QRectF(rect()), 5, 5);
  QColor back = palette().color(QPalette::WindowText);
  back.setAlphaF(0.1);
  p.fillPath(strip, back);
  if (indicators_) {
    const QColor light = grey_500();
    // Privacy: a shield, green while the remote screen is blanked.
    p.setPen(QPen(privacy_ ? select_colour(palette_green) : light, 1.5));
    p.setBrush(Qt::NoBrush);
    const QRect pr = status_privacy_rect.adjusted(2, 1, -2, -1);
    QPainterPath shield;
    shield.moveTo(pr.left(), pr.top());
    shield.lineTo(pr.right(), pr.top());
    shield.lineTo(pr.right(), pr.center().y());
    shield.lineTo(pr.center().x(), pr.bottom());
    shield.lineTo(pr.left(), pr.center().y());
    shield.closeSubpath();
    p.drawPath(shield);
    // Disk and network symbols.
    p.setPen(QPen(light, 1.5));
    p.drawRoundedRect(status_disk_rect.adjusted(1, 3, -1, -3), 2, 2);
    const QRect nr = status_network_rect.adjusted(2, 2, -2, -2);
    p.drawLine(nr.left() + 3, nr.top(), nr.left() + 3, nr.bottom());
    p.drawLine(nr.right() - 3, nr.top(), nr.right() - 3, nr.bottom());
    if (disk_) dot(p, status_disk_rect, select_colour(palette_green));
    if (network_) dot(p, status_network_rect, select_colour(palette_green));
    if (recording_) dot(p, status_privacy_rect, QColor(220, 40, 40));
  }
  p.setPen(palette().color(QPalette::WindowText));
  p.setFont(font());
  const QRect text_rect(text_x(), 3, width() - text_x() - 40, height() - 6);
  p.drawText(text_rect, Qt::AlignLeft | Qt::AlignVCenter, user_);
}

}  // namespace ui
