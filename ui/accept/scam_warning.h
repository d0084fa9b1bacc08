#pragma once
// The sheet on the accept window before a suspected scam can be accepted:
// its agreement box is offered only after a countdown, and its accept
// button works exactly while that box is ticked. The seconds come from a
// ticker a test can move by hand.

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "config/i18n/translation_source.h"

namespace ui {

// Calls `tick` once a second between start and stop.
class i_second_ticker_t {
 public:
  virtual ~i_second_ticker_t() = default;
  virtual void start(std::function<void()> tick) = 0;
  virtual void stop() = 0;
};

// Qt's timer.
class qt_second_ticker_t final : public i_second_ticker_t {
 public:
  void start(std::function<void()> tick) override;
  void stop() override { timer_.stop(); }

 private:
  QTimer timer_;
};

class scam_warning_t : public QDialog {
 public:
  static constexpr int countdown_start = 10;

  scam_warning_t(app::i_ui_texts_t& texts, std::unique_ptr<i_second_ticker_t> ticker,
                 QWidget* parent);
  ~scam_warning_t() override;

  // The console user's answers; the sheet closes before either is called.
  std::function<void()> accepted_risk;
  std::function<void()> refused_risk;

  // One step of the countdown.
  void count_down();
  int countdown() const { return countdown_; }

  QCheckBox* agree_box() const { return agree_; }
  QPushButton* accept_button() const { return accept_; }
  QPushButton* deny_button() const { return deny_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape and the window's close button refuse, as Dismiss does: a sheet
  // gone without an answer would leave the request with no accept.
  void reject() override;

 private:
  void answer(bool accept);

  app::i_ui_texts_t& texts_;
  std::unique_ptr<i_second_ticker_t> ticker_;
  QCheckBox* agree_;
  QPushButton* accept_;
  QPushButton* deny_;
  int countdown_ = countdown_start;
  bool ticking_ = false;
};

}  // namespace ui
