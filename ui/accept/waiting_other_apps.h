#pragma once
// The sheet on the accept window while the console user logs out: it waits
// for the other programs' windows to close, asks their programs politely to
// close them (WM_DELETE_WINDOW, never a kill) about three seconds in, and
// lets the backend end once none is left, or cancels the logout.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"
#include "platform/display/window_stack.h"
#include "ui/accept/scam_warning.h"

namespace ui {

class waiting_other_apps_t : public QDialog {
 public:
  // `own_window` is the accept window's, left out of the count. The stack
  // outlives the sheet.
  waiting_other_apps_t(app::i_ui_texts_t& texts, platform::i_window_stack_t& stack,
                       std::uint64_t own_window, std::unique_ptr<i_second_ticker_t> ticker,
                       QWidget* parent);
  ~waiting_other_apps_t() override;

  // The answer to the pending logout: true ends the backend, false cancels.
  std::function<void(bool quit)> answered;

  void tick();
  void cancel_logout();
  void quit_now();
  int ticks() const { return ticks_; }
  QLabel* message() const { return message_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and the window's close button cancel: a sheet gone without an
  // answer would leave the logout waiting.
  void reject() override;

 private:
  void answer(bool quit);

  app::i_ui_texts_t& texts_;
  platform::i_window_stack_t& stack_;
  std::uint64_t own_window_;
  std::unique_ptr<i_second_ticker_t> ticker_;
  QLabel* message_;
  int ticks_ = 0;
  bool done_ = false;
};

}  // namespace ui
