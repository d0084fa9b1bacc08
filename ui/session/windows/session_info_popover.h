#pragma once
// The session's information popover, which the status strip's information
// button toggles: the peer and the session's running time, and the peer's
// system information asked for each time it opens. A second press while it
// shows closes it without asking again. Made once per window and kept.
// Main thread only.

#include <QFrame>
#include <QLabel>
#include <memory>

#include "session/out/session_interfaces.h"

namespace ui {

class session_info_popover_t : public QFrame {
 public:
  explicit session_info_popover_t(QWidget* parent = nullptr);
  ~session_info_popover_t() override;

  // The session it tells of (null: none).
  void set_controller(app::frontend_controller_t* controller);
  // Opens below `anchor` (true), or closes when it shows (false).
  bool toggle(QWidget* anchor);

  QLabel* peer() const { return peer_; }
  QLabel* session_time() const { return time_; }
  // The peer's answer to the last request; empty before one came.
  QLabel* system_information() const { return system_; }
  // How often the peer's system information was asked for.
  int requests() const { return requests_; }

 private:
  class answers_t;

  app::frontend_controller_t* controller_ = nullptr;
  QLabel* peer_;
  QLabel* time_;
  QLabel* system_;
  int requests_ = 0;
  // Where the session's answer arrives; it lives as long as the popover's
  // window, which outlives the sessions that asked.
  std::unique_ptr<answers_t> answers_;
};

// "hh:mm:ss" of a duration.
QString elapsed_text(std::uint64_t duration_us);

}  // namespace ui
