#pragma once
// The window of the "--session-queue accept <id>" process: who issued the
// request and its state, a warning about unknown supporters, links to the
// terms, the privacy notice and an abuse report, and Agree (the supporter
// may connect, once the screen and input permissions are there) or Cancel.
// Cancel and closing the window reject the request and end the process.

#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "supportqueue/request_state.h"
#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_env.h"

namespace ui {

struct accept_support_hooks_t {
  // Both the screen-capture and the input permission are granted.
  std::function<bool()> permissions_granted;
  // The system-permission window (Agree without the permissions).
  std::function<void()> show_permissions;
  std::function<void(const QUrl& url)> open_url;
  // Ends the process with `status`.
  std::function<void(int status)> quit;
  // The frontend's link to the relays: 2 connected; unset: connected.
  std::function<std::uint32_t()> relay_state;
  // The relay link's popover, under `anchor`; again: closed.
  std::function<void(QWidget* anchor)> toggle_relay_status;
  // Closes that popover if it shows (the link is up again).
  std::function<void()> close_relay_status;
  // The menu bar's about window and support page.
  std::function<void()> about;
  std::function<void()> help_page;
  // A request the service does not know: back to the program's normal
  // start, when the installation allows it (false: it stays here).
  std::function<bool()> leave_support_mode;
};

class accept_support_window_t final : public QWidget {
 public:
  // How long a rejection waits for the service before the process ends.
  static constexpr int reject_wait_ms = 5000;

  accept_support_window_t(sq_env_t env, accept_support_hooks_t hooks);
  ~accept_support_window_t() override;

  void on_update();
  void agree();
  void deny();
  void report_abuse();
  void show_terms();
  void show_privacy();

  const app::accept_view_t& view() const { return view_; }
  // Shows the disconnected mark unless the relay link is up (asked every
  // second while the window shows).
  void refresh_connection();

  const base::string_t& request_id() const { return request_id_; }
  QLabel* title_label() const { return title_; }
  QLabel* code_label() const { return code_; }
  QLabel* subtitle_label() const { return subtitle_; }
  QLabel* description_label() const { return description_; }
  QLabel* status_label() const { return status_; }
  QPushButton* accept_button() const { return accept_; }
  QPushButton* deny_button() const { return deny_; }
  QPushButton* report_button() const { return report_; }
  QPushButton* terms_button() const { return terms_; }
  QPushButton* privacy_button() const { return privacy_; }
  QPushButton* disconnected_button() const { return disconnected_button_; }
  QLabel* disconnected_label() const { return disconnected_label_; }
  QMenuBar* menu_bar() const { return menu_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void on_reply(const app::session_queue_reply_packet_t& reply);
  void open_link(const char* key);
  void finish(int status);
  // One log line whenever what shows changes: the state and where the
  // buttons are (global centres), for a user's report and the desktop tests.
  void log_places();

  sq_env_t env_;
  accept_support_hooks_t hooks_;
  std::unique_ptr<sq_reply_bridge_t> replies_;
  std::unique_ptr<sq_change_bridge_t> changes_;
  base::string_t request_id_;
  bool expired_ = false;
  bool error_ = false;
  bool reported_ = false;
  bool denied_ = false;
  bool finished_ = false;
  app::accept_view_t view_;
  QTimer reject_wait_;
  QLabel* title_ = nullptr;
  QLabel* code_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* alert_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* accept_ = nullptr;
  QPushButton* deny_ = nullptr;
  QPushButton* report_ = nullptr;
  QPushButton* terms_ = nullptr;
  QPushButton* privacy_ = nullptr;
  QWidget* spacer_ = nullptr;
  QPushButton* disconnected_button_ = nullptr;
  QLabel* disconnected_label_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QTimer connection_clock_;
  std::string places_logged_;
};

}  // namespace ui
