/*
 * Makes and destroys the support queue's windows and ties them to the frontend's queue model.
 * use() is the centre: given a frontend it offers the model a hook, through which the model can
 * ask for the wait view or the request sheet, and in accept mode it opens the accept-support
 * window; given null it withdraws the hook and then destroys the windows. The windows built on the
 * model get it through env(), which fails while the frontend, the settings or the model is
 * missing.
 */
#include "ui/shell/support_queue_opener.h"

#include <QDesktopServices>
#include <QPointer>

#include "app/frontend/frontend.h"
#include "app/frontend/open_request.h"
#include "config/store/derived_settings.h"
#include "ui/accept/queue/accept_support_window.h"
#include "ui/accept/queue/request_sheet.h"
#include "ui/accept/queue/sq_bridges.h"
#include "ui/accept/queue/sq_ui_hook.h"
#include "ui/accept/queue/support_queue_window.h"
#include "ui/accept/queue/wait_view.h"
#include "ui/session/info/relay_popover.h"
#include "ui/widgets/window_helpers.h"

namespace ui {

// The two raw or guarded pointers own nothing: the popover is a child of the accept-support
// window, and its QPointer turns null when Qt deletes it. Members are destroyed in reverse order,
// so the command target goes before the hook whose address it was given.
struct support_queue_opener_t::private_t {
  std::unique_ptr<accept_support_window_t> accept_support;
  QPointer<relay_popover_t> accept_relay_popover;
  std::unique_ptr<support_queue_window_t> support_queue;
  std::unique_ptr<request_sheet_t> request_sheet;
  std::unique_ptr<wait_view_t> wait_view;
  // Installed in the model while the frontend is known; its calls come on
  // the model's thread and reach the windows on the main thread.
  std::unique_ptr<app::i_session_queue_ui_hook_t> sq_hook;
  // Borrowed from the frontend and set only once the model has accepted the hook, so a non-null
  // value means there is a hook to withdraw.
  app::session_queue_frontend_t* sq_model = nullptr;
  // The pending command's reply target of "--session-queue request-support",
  // whose command only opens the sheet; it goes with the hook.
  std::unique_ptr<app::i_session_queue_reply_handler_t> sq_command_target;
};

support_queue_opener_t::support_queue_opener_t(frontend_link_t& link, settings_opener_t& opener)
    : link_(link), opener_(opener), d_(std::make_unique<private_t>()) {}

// Defined here because unique_ptr needs the complete private_t to delete it.
support_queue_opener_t::~support_queue_opener_t() = default;

void support_queue_opener_t::listen_to(desktop_shell_t& shell) {
  // The shell is also the context object, so the connections end with it; the lambdas capture
  // this, so the opener must still be there whenever the shell emits.
  QObject::connect(&shell, &desktop_shell_t::support_queue_asked, &shell,
                   [this] { open_support_queue(); });
  QObject::connect(&shell, &desktop_shell_t::support_asked, &shell, [this] { request_support(); });
}

accept_support_window_t* support_queue_opener_t::accept_support_window() {
  return d_->accept_support.get();
}
support_queue_window_t* support_queue_opener_t::support_queue_window() {
  return d_->support_queue.get();
}
request_sheet_t* support_queue_opener_t::request_sheet() { return d_->request_sheet.get(); }
wait_view_t* support_queue_opener_t::wait_view() { return d_->wait_view.get(); }

// Use the filled structure only when the result is true: a frontend can be there without a model,
// which is tested last.
bool support_queue_opener_t::env(sq_env_t& env) {
  if (link_.frontend == nullptr || link_.settings == nullptr) return false;
  env.model = link_.frontend->support_queue().model();
  env.texts = &link_.texts(link_.settings);
  return env.model != nullptr;
}

void support_queue_opener_t::open_wait_view(const std::string& request_id) {
  sq_env_t env;
  // The id is checked before anything is made. The local env hides the member function of that
  // name, hence this->env. Assigning the new view destroys an earlier one, so at most one is open.
  if (!app::is_support_request_id(request_id) || !this->env(env)) return;
  d_->wait_view = std::make_unique<wait_view_t>(env, QString::fromStdString(request_id));
  d_->wait_view->show();
  d_->wait_view->raise();
  logger_.info("The wait view shows request %s", request_id.c_str());
}

// Can be called again with a frontend: an installed hook and an open accept-support window are
// kept, not made twice.
void support_queue_opener_t::use(app::frontend_t* frontend) {
  if (frontend == nullptr) {
    // The model was given plain pointers to the target and the hook, so each is taken back before
    // its object is destroyed. The target is cleared only if one of the two commands set it.
    if (d_->sq_model != nullptr && (d_->sq_command_target || link_.actions.support_queue_connect))
      d_->sq_model->set_command_reply_target(nullptr);
    d_->sq_command_target.reset();
    if (d_->sq_hook && d_->sq_model != nullptr) d_->sq_model->withdraw_ui_hook(d_->sq_hook.get());
    d_->sq_hook.reset();
    d_->sq_model = nullptr;
    d_->wait_view.reset();
    d_->accept_support.reset();
    d_->support_queue.reset();
    d_->request_sheet.reset();
    return;
  }
  if (!d_->sq_hook) {
    if (app::session_queue_frontend_t* model = frontend->support_queue().model()) {
      auto hook = std::make_unique<sq_ui_hook_t>(
          [this](const std::string& id) { open_wait_view(id); },
          [this](const QString& email, const QString& text) { request_support(email, text); });
      // If the model refuses, the hook dies with this scope and the members stay null, so the next
      // call tries again.
      if (model->offer_ui_hook(hook.get())) {
        // "--session-queue request-support": the hook is in before the
        // model starts, so the command's sheet cannot miss it. Its command
        // sends nothing; the sheet's request has a target of its own.
        if (link_.actions.support_queue_request) {
          // Moving the unique_ptr into d_ further down does not move the hook itself, so this
          // address stays valid.
          d_->sq_command_target = std::make_unique<sq_reply_bridge_t>(
              hook.get(), [](const app::session_queue_reply_packet_t&) {});
          model->set_command_reply_target(d_->sq_command_target.get());
          model->start(false);
          logger_.info("The request sheet opens once the support queue is up");
        }
        // "--session-queue connect <id>": the model's own reply handler
        // opens the session, or the wait view through the hook, or shows
        // the error.
        if (link_.actions.support_queue_connect) {
          model->set_command_reply_target(model);
          model->start(false);
          logger_.info("The connect runs once the support queue is up");
        }
        d_->sq_hook = std::move(hook);
        d_->sq_model = model;
      }
    }
  }
  // Stands outside the hook block, so the accept-support window does not depend on the model
  // having taken the hook.
  if (!link_.actions.support_queue_accept || d_->accept_support) return;
  sq_env_t env;
  // Where the other openers just return, a missing environment here ends the process.
  if (!this->env(env)) {
    logger_.error("The accept-support window has no support queue to show");
    link_.quit(false);
    return;
  }
  accept_support_hooks_t hooks;
  // Probed on each call, so a permission granted while the window is open counts at the next one.
  // Both are required.
  hooks.permissions_granted = [] {
    platform::i_permission_probe_t& probe = platform::system_permission_probe();
    return probe.granted(platform::permission_t::screen_recording) &&
           probe.granted(platform::permission_t::accessibility);
  };
  hooks.show_permissions = [this] {
    logger_.info("Agree waits for the screen and input permissions");
    opener_.open_system_permissions();
  };
  hooks.open_url = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  // The status is only logged; link_.quit gets false whatever its value.
  hooks.quit = [this](int status) {
    logger_.info("The accept-support window ends the process (status %d)", status);
    link_.quit(false);
  };
  hooks.relay_state = [this] { return link_.relay_state(); };
  hooks.toggle_relay_status = [this](QWidget* anchor) { toggle_accept_relay_popover(anchor); };
  hooks.close_relay_status = [this] {
    if (d_->accept_relay_popover != nullptr && d_->accept_relay_popover->isVisible())
      d_->accept_relay_popover->hide();
  };
  hooks.about = [this] {
    if (link_.shell) link_.shell->open_about();
  };
  hooks.help_page = [this] { opener_.open_help_page(); };
  // No disk image to eject and no mark on the program here: the support
  // mode is left by starting the program's main window again.
  hooks.leave_support_mode = [this] {
    // Both features must be on, and a setting that is absent counts as off: install on with
    // connect absent returns false and nothing quits. True is returned only after the restart has
    // been asked for.
    if (link_.settings == nullptr ||
        !config::read_bool_setting(link_.settings, "tq.features.install", false) ||
        !config::read_bool_setting(link_.settings, "tq.features.connect", false) ||
        !link_.actions.quit)
      return false;
    logger_.info("Leaving the support mode: the program starts again");
    link_.actions.quit(true, false);
    return true;
  };
  d_->accept_support = std::make_unique<accept_support_window_t>(env, std::move(hooks));
  d_->accept_support->show();
  d_->accept_support->raise();
  d_->accept_support->activateWindow();
  logger_.info("The accept-support window shows request %s",
               d_->accept_support->request_id().c_str());
}

void support_queue_opener_t::toggle_accept_relay_popover(QWidget* anchor) {
  if (d_->accept_support == nullptr) return;
  // Made at the first use and kept, so later calls only show, refresh or hide the same popover.
  if (d_->accept_relay_popover == nullptr) {
    relay_source_t source = link_.relay_source();
    // The window owns it and takes it along.
    d_->accept_relay_popover = new relay_popover_t(link_.texts(link_.settings), std::move(source),
                                                   d_->accept_support.get());
    // As a popup the child becomes a window of its own, which is why it is placed in global
    // coordinates below.
    d_->accept_relay_popover->setWindowFlags(Qt::Popup);
  }
  if (d_->accept_relay_popover->isVisible()) {
    d_->accept_relay_popover->hide();
    return;
  }
  if (link_.actions.relay_info) {
    const app::relay_info_t now = link_.actions.relay_info();
    d_->accept_relay_popover->refresh(&now);
  }
  // The size is set after the refresh because new contents can need another size.
  d_->accept_relay_popover->adjustSize();
  const QWidget* at = anchor != nullptr ? anchor : d_->accept_support.get();
  // The point is the anchor's lower left corner: an anchor at global (100, 50) with height 20 puts
  // the popover at (100, 70).
  d_->accept_relay_popover->move(at->mapToGlobal(QPoint(0, at->height())));
  d_->accept_relay_popover->show();
}

void support_queue_opener_t::open_support_queue() {
  sq_env_t env;
  if (!this->env(env)) return;
  // The list window is made once and reused, unlike the request sheet, which is made anew for each
  // request.
  if (!d_->support_queue) d_->support_queue = std::make_unique<support_queue_window_t>(env);
  show_placed(*d_->support_queue);
  d_->support_queue->raise();
  d_->support_queue->activateWindow();
}

void support_queue_opener_t::request_support(const QString& email, const QString& text) {
  sq_env_t env;
  if (!this->env(env)) return;
  env.model->start(false);
  // The accept process is this program with fixed arguments, whose id the
  // sheet checked.
  d_->request_sheet = std::make_unique<request_sheet_t>(env, start_program);
  d_->request_sheet->prefill(email, text);
  d_->request_sheet->show();
  d_->request_sheet->raise();
  d_->request_sheet->activateWindow();
}

}  // namespace ui
