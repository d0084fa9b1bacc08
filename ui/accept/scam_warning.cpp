/*
 * Holds back the accepting of a suspected scam until a countdown has run and the agreement box is
 * ticked. The constructor takes the first count itself, the first show starts the ticker, and each
 * tick then goes through count_down() until the box is offered. Both buttons and reject() end in
 * answer(), which stops the ticker, hides the sheet and calls one of the two callbacks.
 */
#include "ui/accept/scam_warning.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/widgets/ui_text.h"

namespace ui {

void qt_second_ticker_t::start(std::function<void()> tick) {
  // Drops the tick of an earlier start; otherwise a restarted ticker would call both of them every
  // second.
  QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
  QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
  timer_.start(1000);
}

scam_warning_t::scam_warning_t(app::i_ui_texts_t& texts, std::unique_ptr<i_second_ticker_t> ticker,
                               QWidget* parent)
    : QDialog(parent), texts_(texts), ticker_(std::move(ticker)) {
  setWindowModality(Qt::WindowModal);
  auto* title = new QLabel(ui_text(texts_, "tq.accept.warn.title"), this);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  title->setFont(bold);
  auto* text = new QLabel(ui_text(texts_, "tq.accept.warn.scam.msg"), this);
  text->setWordWrap(true);
  agree_ = new QCheckBox(this);
  accept_ = new QPushButton(ui_text(texts_, "tq.accept.warn.scam.btn.accept"), this);
  deny_ = new QPushButton(ui_text(texts_, "tq.accept.btn.dismiss"), this);
  accept_->setEnabled(false);
  deny_->setDefault(true);
  // Unticking takes the permission back as well.
  QObject::connect(agree_, &QCheckBox::toggled, accept_, &QPushButton::setEnabled);
  QObject::connect(accept_, &QPushButton::clicked, this, [this] { answer(true); });
  QObject::connect(deny_, &QPushButton::clicked, this, [this] { answer(false); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(deny_);
  buttons->addWidget(accept_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addWidget(agree_);
  layout->addLayout(buttons);
  setFixedWidth(420);
  // With countdown_start at 10 this first step shows (9) and disables the box; the eighth tick
  // shows (1) and the ninth enables it.
  count_down();
}

scam_warning_t::~scam_warning_t() {
  if (ticker_) ticker_->stop();
}

void scam_warning_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Showing the sheet again must not restart a countdown that is running or over.
  if (ticking_ || countdown_ < 1 || !ticker_) return;
  ticking_ = true;
  ticker_->start([this] { count_down(); });
}

void scam_warning_t::count_down() {
  const int c = countdown_;
  countdown_ = c - 1;
  const QString agreement = ui_text(texts_, "tq.accept.warn.scam.agreement.msg");
  if (c < 2) {
    agree_->setText(agreement);
    agree_->setEnabled(true);
    if (ticker_) ticker_->stop();
    return;
  }
  agree_->setText(agreement + QStringLiteral(" (%1)").arg(countdown_));
  agree_->setEnabled(false);
}

void scam_warning_t::reject() { answer(false); }

void scam_warning_t::answer(bool accept) {
  // An accept that slipped past the disabled button is not taken.
  if (accept && !agree_->isChecked()) return;
  if (ticker_) ticker_->stop();
  hide();
  // A local copy keeps the function alive even if the call destroys the sheet.
  const std::function<void()> call = accept ? accepted_risk : refused_risk;
  if (call) call();
}

}  // namespace ui
