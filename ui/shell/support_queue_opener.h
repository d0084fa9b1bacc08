#pragma once
// The support queue's windows of this frontend: the queue's list, the
// request sheet, the wait view of a request not ready yet, and the
// accept-support window of "--session-queue accept <id>". Each is made
// once the frontend and its settings are known and goes with the frontend.
// Main thread.

#include <QString>
#include <memory>
#include <string>

#include "base/logging/logger.h"
#include "ui/shell/frontend_link.h"
#include "ui/shell/settings_opener.h"

class QWidget;

namespace ui {

class accept_support_window_t;
class request_sheet_t;
class support_queue_window_t;
class wait_view_t;
struct sq_env_t;

class support_queue_opener_t {
 public:
  support_queue_opener_t(frontend_link_t& link, settings_opener_t& opener);
  ~support_queue_opener_t();
  support_queue_opener_t(const support_queue_opener_t&) = delete;
  support_queue_opener_t& operator=(const support_queue_opener_t&) = delete;

  // The frontend as it becomes known or goes (null): the model's hook, and
  // the accept-support window with the frontend of that mode.
  void use(app::frontend_t* frontend);
  // The shell's support-queue items, while it lasts.
  void listen_to(desktop_shell_t& shell);
  void open_support_queue();
  // The request sheet, filled with what the opener already knows.
  void request_support(const QString& email = QString(), const QString& text = QString());
  // The wait view of a request a connect found not ready yet (the model's
  // request-state call); a malformed id opens nothing.
  void open_wait_view(const std::string& request_id);
  // The relay link's popover of the accept-support window, under `anchor`.
  void toggle_accept_relay_popover(QWidget* anchor);

  // Null while not open.
  accept_support_window_t* accept_support_window();
  support_queue_window_t* support_queue_window();
  request_sheet_t* request_sheet();
  wait_view_t* wait_view();

 private:
  bool env(sq_env_t& env);

  struct private_t;
  base::logger_t logger_{"windows"};
  frontend_link_t& link_;
  settings_opener_t& opener_;
  std::unique_ptr<private_t> d_;
};

}  // namespace ui
