/*
 * Waits during a logout until no other program's window is left, and reports once whether to go
 * on. Showing the sheet starts the ticker; each tick lists the open windows afresh, updates the
 * count and ends the wait when the list is empty. The buttons, reject() and that empty list meet
 * in answer(), where done_ lets just the first answer through.
 */
#include "ui/accept/waiting_other_apps.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "base/logging/logger.h"
#include "ui/widgets/ui_text.h"

namespace ui {
namespace {

// The tick at which the other programs are asked to close (about 3 s in).
constexpr int ask_at_tick = 2;

}  // namespace

waiting_other_apps_t::waiting_other_apps_t(app::i_ui_texts_t& texts,
                                           platform::i_window_stack_t& stack,
                                           std::uint64_t own_window,
                                           std::unique_ptr<i_second_ticker_t> ticker,
                                           QWidget* parent)
    : QDialog(parent),
      texts_(texts),
      stack_(stack),
      own_window_(own_window),
      ticker_(std::move(ticker)) {
  setWindowModality(Qt::WindowModal);
  auto* title = new QLabel(ui_text(texts_, "tq.dlg.osx_logout.warning.title"), this);
  message_ = new QLabel(this);
  auto* wheel = new QProgressBar(this);
  // An empty range makes the bar a busy indicator, as the wait has no known length.
  wheel->setRange(0, 0);
  auto* cancel = new QPushButton(ui_text(texts_, "tq.dlg.cancel"), this);
  auto* quit = new QPushButton(ui_text(texts_, "tq.menu.osx_quit"), this);
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { cancel_logout(); });
  QObject::connect(quit, &QPushButton::clicked, this, [this] { quit_now(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(quit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(message_);
  layout->addWidget(wheel);
  layout->addLayout(buttons);
}

waiting_other_apps_t::~waiting_other_apps_t() {
  if (ticker_) ticker_->stop();
}

void waiting_other_apps_t::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The first tick comes after the ticker's first interval, so the message is blank until then.
  if (ticker_ && !done_) ticker_->start([this] { tick(); });
}

void waiting_other_apps_t::tick() {
  // A tick arriving after the answer must not ask windows to close.
  if (done_) return;
  const std::vector<std::uint64_t> windows = stack_.closable_windows(own_window_);
  // Equality, not "at least", so the windows are asked once. ticks_ counts finished ticks, which
  // makes 2 the third tick; windows opened later are counted but not asked.
  if (ticks_ == ask_at_tick) {
    base::logger_t log("accept");
    for (std::uint64_t window : windows) {
      log.debug("logout: window 0x%llx asked to close", static_cast<unsigned long long>(window));
      stack_.ask_to_close(window);
    }
  }
  ++ticks_;
  message_->setText(ui_text(texts_, "tq.dlg.osx_logout.warning.msg") +
                    QStringLiteral(" (%1)").arg(windows.size()));
  if (windows.size() == 1) base::logger_t("accept").warning("logout: one window is left open");
  if (windows.empty()) quit_now();
}

void waiting_other_apps_t::cancel_logout() { answer(false); }

void waiting_other_apps_t::reject() { cancel_logout(); }

void waiting_other_apps_t::quit_now() { answer(true); }

void waiting_other_apps_t::answer(bool quit) {
  if (done_) return;
  // Set before the callback, so a second answer given from inside it does nothing.
  done_ = true;
  if (ticker_) ticker_->stop();
  hide();
  if (answered) answered(quit);
}

}  // namespace ui
