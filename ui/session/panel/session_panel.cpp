/*
 * Sits between a running session and its window: session events become dialogs, toolbar updates
 * and content modes, and button presses go back to the attached listener. Public entry points
 * mostly hand a private counterpart to post_or_run or send_or_run, so the view is touched on the
 * main thread. The shown state dialog and the shown error dialog are kept as two numbers, and
 * storing one clears the other. restore_content_view reads them, with the current channel, to
 * decide whether a dialog may go. Dialog handlers hold a liveness token and check it first,
 * because a press can come after the panel is gone.
 */
#include "ui/session/panel/session_panel.h"

#include <QMessageBox>
#include <algorithm>

#include "base/functional/ret_method.h"
#include "session/outgoing/session_actions.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// The hooks that need nothing of the panel: the comment dialog keeps them
// when it outlives the panel.
ui::dialog_hooks_t settings_hooks(config::config_provider_t* settings) {
  // The hooks capture only the settings pointer, so the provider has to live as long as the dialog
  // that holds them, while the panel need not.
  ui::dialog_hooks_t hooks;
  hooks.setting_on = [settings](const char* key) {
    // Without a provider a setting reads as off, and set_setting below drops the write.
    if (settings == nullptr) return false;
    base::string_t value;
    if (!settings->get(key, value)) return false;
    // Only the texts "true" and "1" mean on; "0", an empty text or a key that is not found mean
    // off.
    return value == "true" || value == "1";
  };
  hooks.set_setting = [settings](const char* key, bool value) {
    if (settings != nullptr) settings->set_bool(config::config_location_user, key, value);
  };
  return hooks;
}

// Dialog kinds are unsigned but the lists are signed, so the kind is cast before the comparison: 6
// finds 6, and 0xffffffff would find -1.
bool contains(const std::vector<std::int32_t>& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), static_cast<std::int32_t>(value)) != list.end();
}

}  // namespace

// The active flag is shared with the view, so is_window_active can read it without touching a
// widget. A panel without a view gets a flag of its own that starts as false.
session_panel_t::session_panel_t(const panel_context_t& context, panel_view_t* view)
    : context_(context),
      view_(view),
      window_active_(view ? view->active_flag() : std::make_shared<std::atomic<bool>>(false)),
      hop_(context.main_loop, this) {
  hop_.start();
  if (view_) {
    dialog_hooks_t hooks = settings_hooks(context_.settings);
    // This hook uses the panel's logger through a plain `this`, which is why the destructor must
    // replace the hooks on both of its paths with a view.
    hooks.shown = [this](const std::string& layout, const std::string& title) {
      logger_.info("Session dialog shown: %s \"%s\"", layout.c_str(), title.c_str());
    };
    view_->dialog().set_hooks(std::move(hooks));
    view_->dialog().set_requests(context_.requests);
  }
}

session_panel_t::~session_panel_t() {
  // No queued call reaches the panel from here on, and none runs now.
  hop_.stop();
  // The view is taken down on the queue, and the destructor waits for it, since the lambda uses
  // members that are destroyed right afterwards.
  context_.queue->post_and_wait([this] {
    // Ends the liveness tokens held by dialog handlers, so a late press returns before it reaches
    // a member.
    alive_.reset();
    activity_.reset();
    // A pending comment keeps its dialog and its handler, which captures nothing of the panel.
    // Only the hooks have to be swapped for the ones free of `this`.
    if (view_ && user_comments_) {
      // The comment dialog stays in front until answered.
      view_->dialog().set_hooks(settings_hooks(context_.settings));
    } else if (view_) {
      // The handler goes before the dialogs do, so dismissing them finds none to call.
      view_->dialog().forget_handler();
      view_->dialog().dismiss_all();
      view_->dialog().set_hooks({});
      view_->dialog().set_requests(nullptr);
      view_->stack().reset();
    }
  });
}

// Handlers load this pointer when a button is pressed instead of capturing it, so they see the
// listener of that moment and cope with none.
void session_panel_t::attach(app::panel_listener_t* listener) { listener_.store(listener); }

// Kept until the next password request, which takes it out; setting another before that replaces
// it.
void session_panel_t::set_preset_password(const base::string_t& password) {
  std::lock_guard<std::mutex> guard(lock_);
  preset_password_ = password;
}

void session_panel_t::refresh_title() {
  if (!on_main()) {
    hop_.send(base::ret_method_t<void>(this, &session_panel_t::refresh_title), this);
    return;
  }
  app::panel_listener_t* listener = listener_.load();
  // The listener is asked before lock_ is taken, so its code never runs under the panel's lock.
  // Without a listener the title is empty.
  QString title = listener ? QString::fromUtf8(listener->panel_title().c_str()) : QString();
  {
    std::lock_guard<std::mutex> guard(lock_);
    title_ = title;
  }
  if (view_) view_->setWindowTitle(title);
  // One token however often the title changes: the count must fall back to
  // zero when the panels are gone.
  if (!activity_ && context_.activity) activity_ = context_.activity->begin();
}

QString session_panel_t::title() const {
  std::lock_guard<std::mutex> guard(lock_);
  return title_;
}

void session_panel_t::set_channel(std::int32_t channel) {
  {
    std::lock_guard<std::mutex> guard(channel_lock_);
    channel_.store(channel);
    // Ids from 0 up are monitor indexes, and two negative ids name the file manager and the VPN.
    // Another negative id is only warned about: it is stored and shown like the rest.
    if (channel < 0 && channel != channel_file_manager && channel != channel_vpn) {
      logger_.warning("display_panel_t::set_channel: unknown channel %d", channel);
    }
  }
  // The toolbar follows whatever the id.
  post_or_run(&session_panel_t::show_channel, channel);
}

// Unlike set_channel alone, this also asks the session to switch its display. The toolbar changes
// first and stays changed when there is no controller to ask.
void session_panel_t::choose_channel(std::int32_t channel) {
  set_channel(channel);
  // The file manager and VPN ids are no display numbers, and a cast to unsigned would turn them
  // into huge ones.
  if (channel < 0) return;
  // The controller changes on the main thread only, as this runs: no lock
  // is held into the session, whose image may be telling the panel.
  app::frontend_controller_t* controller = nullptr;
  {
    std::lock_guard<std::mutex> guard(channel_lock_);
    controller = controller_;
  }
  app::session_actions_t* actions = controller ? controller->session_actions() : nullptr;
  if (actions == nullptr) return;
  logger_.info("Monitor %d chosen", channel);
  actions->select_display(static_cast<std::uint32_t>(channel));
}

void session_panel_t::set_controller(app::frontend_controller_t* controller) {
  std::lock_guard<std::mutex> guard(channel_lock_);
  controller_ = controller;
}

void session_panel_t::show_channel(std::int32_t channel) {
  if (view_) view_->channel_shown(channel);
}

void session_panel_t::register_channel(std::int32_t channel, std::string name) {
  if (view_) view_->channel_registered(channel, QString::fromStdString(name));
}

void session_panel_t::recording_indicator(bool on) {
  post_or_run(&session_panel_t::show_recording, on);
}

void session_panel_t::show_recording(bool on) {
  if (view_) view_->recording_changed(on);
}

void session_panel_t::push(content_mode_t mode) {
  if (view_) view_->stack().push(mode);
}

void session_panel_t::pop() {
  if (view_) view_->stack().pop();
}

// The common way out of the dialogs: the listener is asked to close, and without a listener
// nothing happens.
void session_panel_t::terminate() {
  if (app::panel_listener_t* listener = listener_.load()) listener->close(true, true);
}

// Takes a dialog away again, unless a comment is pending or an error still needs its answer.
void session_panel_t::restore_content_view() {
  if (!on_main()) {
    hop_.post(base::ret_method_t<void>(this, &session_panel_t::restore_content_view), this);
    return;
  }
  if (user_comments_) return;
  const std::uint32_t error = error_dialog_.load();
  if (error != 0) {
    // A denied access shown twice in a row is the one error dialog that
    // goes by itself.
    if (error != 2 || error_repeat_ < 2) return;
    error_dialog_.store(0);
    error_repeat_ = 0;
  }
  const std::int32_t channel = channel_.load();
  if (channel >= 0) {
    // For a monitor the content lies under the dialog, so a pop is enough. The check keeps a
    // repeated call from popping the content itself.
    if (view_ && view_->stack().current_mode() == content_mode_t::dialog) pop();
  } else if (channel == channel_vpn) {
    push(content_mode_t::vpn);
  } else if (channel == channel_file_manager) {
    push(content_mode_t::file_manager);
  }
}

void session_panel_t::show_dialog(std::uint32_t kind, const result_t& result) {
  send_or_run(&session_panel_t::show_state_dialog, kind, result);
}

// Records the state first and shows it second, so the numbers that other methods read are right
// even when no dialog appears.
void session_panel_t::show_state_dialog(std::uint32_t kind, result_t result) {
  // The comment asked for on a local close stays in front of the end.
  if (user_comments_) return;
  // The same kind with the same result is not built again, which keeps what the user is doing in
  // the dialog. After an error the kind is 0, so the same state does show again.
  if (kind == state_dialog_.load() && result == state_result_) return;
  probe("state " + std::to_string(kind));
  state_dialog_.store(kind);
  error_dialog_.store(0);
  state_result_ = result;
  // A new attempt: a password asked for now is the first of it.
  if (kind == 1 || kind == 6) password_sent_ = false;
  if (kind == 6) logger_.info("Session end dialog for %s", result_to_string(result).c_str());
  // Kind 0 and kinds above 9 have no dialog here. Kind 10, for example, is recorded and clears the
  // error, but leaves the view as it is.
  if (kind == 0 || kind > 9 || !view_) return;
  push(content_mode_t::dialog);
  view_->dialog().set_session_id(session_id_.load());
  view_->dialog().setup_raw_type(static_cast<std::int32_t>(kind), result,
                                 [this, alive = liveness()](const dialog_answer_t& answer) {
                                   if (alive.expired()) return;
                                   app::panel_listener_t* listener = listener_.load();
                                   switch (answer.button) {
                                     case button_ok:
                                       pop();
                                       // OK forgets the session id before the close is asked for;
                                       // Cancel and Close below keep it.
                                       session_id_.store(0);
                                       terminate();
                                       break;
                                     case button_cancel:
                                     case button_close:
                                       pop();
                                       terminate();
                                       break;
                                     case button_retry:
                                     case button_reconnect:
                                       // Retrying does not pop: the dialog stays in front until a
                                       // later state replaces it or the content is restored.
                                       session_id_.store(0);
                                       if (listener) listener->reconnect();
                                       break;
                                     case button_wake:
                                       if (listener) listener->wake_on_lan();
                                       break;
                                     default:
                                       break;
                                   }
                                 });
}

void session_panel_t::show_error(std::uint32_t code, std::uint32_t value) {
  (void)value;
  post_or_run(&session_panel_t::show_error_dialog, code);
}

void session_panel_t::show_error_dialog(std::uint32_t kind) {
  if (user_comments_) return;
  probe("error " + std::to_string(kind));
  // Counts error 2 in a row for restore_content_view: 2, 2 gives 2, while 2, 5, 2 ends at 1.
  // Errors arriving while a comment is pending are not counted.
  error_repeat_ = kind == 2 ? error_repeat_ + 1 : 0;
  // With the state back at 0, show_state_dialog does not take the next state for a repeat, even if
  // it equals the one before the error.
  state_dialog_.store(0);
  error_dialog_.store(kind);
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_error(static_cast<std::int32_t>(kind),
                              [this, alive = liveness()](const dialog_answer_t& answer) {
                                if (alive.expired()) return;
                                // The notice of memory comes before the dialog.
                                if (answer.button == notice_out_of_memory) return;
                                pop();
                                // Without this reset restore_content_view would go on treating the
                                // answered error as open and leave later dialogs in place.
                                error_dialog_.store(0);
                                if (answer.button == button_ok) pop();
                                if (answer.button == button_cancel) terminate();
                                // Elevation failed or is missing: asked again.
                                if (answer.button == button_retry) show_elevation_dialog();
                              });
}

void session_panel_t::ask_password(std::uint8_t flags, std::uint32_t value) {
  post_or_run(&session_panel_t::show_password_dialog, static_cast<std::uint32_t>(flags), value);
}

void session_panel_t::show_password_dialog(std::uint32_t flags, std::uint32_t value) {
  std::optional<base::string_t> preset;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The swap takes the preset and empties the member in one step under the lock, so two requests
    // cannot both use it. It is used up even if no listener is there to receive it.
    preset.swap(preset_password_);
  }
  app::panel_listener_t* listener = listener_.load();
  // A password given beforehand answers the first request only: a wrong
  // one asks the user.
  if (preset && listener) {
    // Marks the preset as an attempt too: if the session asks again, the preset is empty,
    // password_sent_ is true, and the dialog opens as refused.
    password_sent_ = true;
    listener->password_entered(*preset, value);
    return;
  }
  if (!view_) return;
  push(content_mode_t::dialog);
  // True when a password has gone out since the last state 1 or 6, so being asked again means that
  // it was not accepted.
  const bool refused = password_sent_;
  if (refused) logger_.info("The password was refused: asked again");
  view_->dialog().setup_password(
      flags, value != 0, refused, [this, alive = liveness()](const dialog_answer_t& answer) {
        if (alive.expired()) return;
        app::panel_listener_t* listener = listener_.load();
        // OK sends the password but leaves the dialog up, so the session's next step decides what
        // follows. Cancel ends the session.
        if (answer.button == button_ok && listener) {
          password_sent_ = true;
          listener->password_entered(base::string_t(answer.password.toUtf8().constData()),
                                     answer.remember ? 1 : 0);
        } else if (answer.button == button_cancel) {
          terminate();
        }
      });
}

void session_panel_t::ask_two_factor_code() {
  post_or_run(&session_panel_t::show_two_factor_dialog);
}

void session_panel_t::show_two_factor_dialog() {
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_two_factor([this, alive = liveness()](const dialog_answer_t& answer) {
    if (alive.expired()) return;
    app::panel_listener_t* listener = listener_.load();
    // This dialog answers with Connect where the password dialog uses OK. It also stays up after
    // the code is sent.
    if (answer.button == button_connect && listener) {
      listener->two_factor_code_entered(base::string_t(answer.text.toUtf8().constData()));
    } else if (answer.button == button_cancel) {
      terminate();
    }
  });
}

void session_panel_t::request_elevation() { post_or_run(&session_panel_t::show_elevation_dialog); }

// Reached from request_elevation and also straight from the error dialog's Retry, which already
// runs on the main thread.
void session_panel_t::show_elevation_dialog() {
  probe("elevation");
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_elevation([this, alive = liveness()](const dialog_answer_t& answer) {
    if (alive.expired()) return;
    app::panel_listener_t* listener = listener_.load();
    if (answer.button == button_ok && listener) {
      // The dialog stays until the session shows what came of it.
      listener->request_elevation(answer.transmit_now,
                                  base::string_t(answer.text.toUtf8().constData()),
                                  base::string_t(answer.password.toUtf8().constData()));
    } else if (answer.button == button_cancel) {
      // Cancel gives up the elevation only: the dialog goes and the session continues.
      pop();
    }
  });
}

void session_panel_t::request_switch_sides(const base::string_t& alias) {
  post_or_run(&session_panel_t::show_switch_sides_dialog, alias);
}

// Takes its own copy of the alias, because a queued call may run after the caller's string is
// gone. The other queued methods take strings and lists by value for the same reason.
void session_panel_t::show_switch_sides_dialog(base::string_t alias) {
  probe("switch sides");
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_switch_sides(QString::fromUtf8(alias.c_str()),
                                     [this, alive = liveness()](const dialog_answer_t& answer) {
                                       if (alive.expired()) return;
                                       app::panel_listener_t* listener = listener_.load();
                                       if (answer.button == button_ok && listener)
                                         listener->switch_sides();
                                       // Runs for each button, so the dialog goes whether or not
                                       // the sides were switched.
                                       pop();
                                     });
}

void session_panel_t::remote_restart_dialog(const base::string_t& address, bool credentials) {
  post_or_run(&session_panel_t::show_remote_restart_dialog, address, credentials);
}

void session_panel_t::show_remote_restart_dialog(base::string_t address, bool credentials) {
  probe("restart");
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_remote_restart(
      QString::fromUtf8(address.empty() ? "SYSTEM" : address.c_str()), credentials,
      [this, alive = liveness()](const dialog_answer_t& answer) {
        if (alive.expired()) return;
        app::panel_listener_t* listener = listener_.load();
        if (answer.button == button_cancel) {
          pop();
        } else if (answer.button == button_ok && listener) {
          const base::string_t user(answer.text.toUtf8().constData());
          const base::string_t password(answer.password.toUtf8().constData());
          // Credentials win over the restart choice: with them the listener gets mode 3 whatever
          // safe_mode says. Without them it gets 2 for safe mode and 1 for a normal restart, with
          // empty user and password.
          if (answer.credentials) {
            listener->request_restart(3, user, password);
          } else {
            listener->request_restart(answer.safe_mode ? 2 : 1, {}, {});
          }
        }
      });
}

// The result says only that the question was taken on; the answer comes later through the
// listener's support_request_answered.
bool session_panel_t::ask_support_request_end(const base::string_t& request) {
  post_or_run(&session_panel_t::show_support_queue_dialog, request);
  return true;
}

void session_panel_t::show_support_queue_dialog(base::string_t request) {
  probe("support queue");
  app::panel_listener_t* listener = listener_.load();
  // Nobody to ask: the request stays open.
  if (!view_ || request.empty()) {
    if (listener) listener->support_request_answered(false);
    return;
  }
  push(content_mode_t::dialog);
  view_->dialog().setup_support_queue(
      QString::fromUtf8(request.c_str()),
      [this, alive = liveness()](const dialog_answer_t& answer) {
        if (alive.expired()) return;
        if (app::panel_listener_t* listener = listener_.load()) {
          // Only Yes counts as true; another button reports false. The session is ended after
          // either answer.
          listener->support_request_answered(answer.button == button_yes);
        }
        terminate();
      });
}

void session_panel_t::terminal_user_dialog(std::uint32_t kind, std::uint32_t error_type,
                                           const std::vector<app::terminal_user_t>& users,
                                           const app::terminal_user_t& current) {
  (void)kind;
  post_or_run(&session_panel_t::show_terminal_user_dialog, error_type, users, current);
}

void session_panel_t::show_terminal_user_dialog(std::uint32_t error_type,
                                                std::vector<app::terminal_user_t> users,
                                                app::terminal_user_t current) {
  if (!view_) return;
  push(content_mode_t::dialog);
  view_->dialog().setup_terminal_user(
      std::move(users), error_type, current,
      [this, alive = liveness()](std::uint32_t button, const app::terminal_user_t& user) {
        if (alive.expired()) return;
        app::panel_listener_t* listener = listener_.load();
        // Without a listener the choice has nowhere to go, so the dialog is left standing.
        if (listener == nullptr) return;
        logger_.info("Terminal user %s", button == button_connect ? "chosen" : "not chosen");
        // Connect hands the choice to the session, Cancel gives it up.
        listener->terminal_user_chosen(button == button_connect, user);
        if (view_) view_->dialog().dismiss();
      });
}

void session_panel_t::content_view(std::uint32_t packet_id) {
  logger_.debug("content view asked by packet 0x%x", packet_id);
}

// The lists name the state and error dialogs that may stay on screen.
void session_panel_t::channel_lists(const std::vector<std::int32_t>& states,
                                    const std::vector<std::int32_t>& errors) {
  post_or_run(&session_panel_t::dismiss_dialog_unless, states, errors);
}

void session_panel_t::dismiss_dialog_unless(std::vector<std::int32_t> states,
                                            std::vector<std::int32_t> errors) {
  // One match is enough to keep the dialog. With states {1} and no errors listed, a shown state 6
  // leads to restore_content_view, which still holds back an open error or a pending comment. A
  // dialog number of 0 means none is recorded, and a list containing 0 matches that.
  if (contains(states, state_dialog_.load()) || contains(errors, error_dialog_.load())) return;
  restore_content_view();
}

void session_panel_t::check_string_compose(std::int32_t) {
  post_or_run(&session_panel_t::apply_compose_check);
}

void session_panel_t::whiteboard_tool_changed(std::uint8_t tool) {
  // Widened for the trip to the main thread and narrowed again in apply_whiteboard_tool; nothing
  // is lost, as the value began as 8 bits.
  post_or_run(&session_panel_t::apply_whiteboard_tool, std::uint32_t{tool});
}

void session_panel_t::apply_whiteboard_tool(std::uint32_t tool) {
  if (view_) view_->whiteboard_tool_changed(static_cast<std::uint8_t>(tool));
}

void session_panel_t::local_layout_changed(std::int32_t) {
  post_or_run(&session_panel_t::apply_compose_check);
}

void session_panel_t::apply_compose_check() {
  if (view_) view_->compose_check();
}

void session_panel_t::permission_changed(std::uint32_t permission, app::permission_state_t state) {
  post_or_run(&session_panel_t::apply_permission, permission, state);
}

void session_panel_t::apply_permission(std::uint32_t permission, app::permission_state_t state) {
  probe("permission " + std::to_string(permission) + " " + std::to_string(state.value()));
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool known = false;
    // Each permission has one entry: a known id is overwritten, a new one appended. Adding without
    // the search would leave permission() returning the oldest state.
    for (auto& [id, value] : permissions_) {
      if (id == permission) {
        value = state;
        known = true;
        break;
      }
    }
    if (!known) permissions_.emplace_back(permission, state);
  }
  // The view is told after lock_ is released, because it may read the new state through
  // permission(), which takes the same non-recursive mutex.
  if (view_) view_->permission_changed(permission);
}

std::optional<app::permission_state_t> session_panel_t::permission(std::uint32_t permission) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (const auto& [id, value] : permissions_) {
    if (id == permission) return value;
  }
  // No value means that the permission has not been reported yet, which differs from a reported
  // state that denies it.
  return std::nullopt;
}

void session_panel_t::show_content_state(std::uint32_t state, std::int32_t category,
                                         std::int32_t code) {
  // The remote screen is the one state that shows content; the other states serve as dialog kinds
  // for show_dialog, with category and code joined into its result.
  if (state == imaging::content_state_remote_screen) {
    send_or_run(&session_panel_t::show_remote);
    return;
  }
  show_dialog(state, result_t::from_category_code(category, static_cast<std::uint32_t>(code)));
}

void session_panel_t::screenshot_written(const std::string& path, const std::string& error) {
  post_or_run(&session_panel_t::tell_screenshot, path, error);
}

void session_panel_t::tell_screenshot(std::string path, std::string error) {
  // An empty path is the sign of failure, and only then is the error text used.
  probe(path.empty() ? "screenshot failed" : "screenshot " + path);
  if (!view_ || context_.texts == nullptr) return;
  // Where the picture went (or why it did not), in a note that waits for
  // no answer.
  auto* note = new QMessageBox(view_->window());
  // The note is allocated and never waited for, so it has to delete itself when closed; its parent
  // window deletes it if that goes first.
  note->setAttribute(Qt::WA_DeleteOnClose);
  note->setIcon(path.empty() ? QMessageBox::Warning : QMessageBox::Information);
  note->setWindowTitle(ui_text(*context_.texts, "tq.menu.action.screenshot"));
  note->setText(
      path.empty()
          ? format_ui_text(*context_.texts, "tq.screenshot.failed", {QString::fromStdString(error)})
          : format_ui_text(*context_.texts, "tq.screenshot.saved", {QString::fromStdString(path)}));
  note->setModal(false);
  note->show();
}

void session_panel_t::show_remote() {
  push(content_mode_t::remote);
  // Once true this stays true, so a comment is asked for only in a session that has reached the
  // remote screen while comments were allowed.
  if (view_ && !comment_on_close_) comment_on_close_ = view_->dialog().comment_allowed();
}

// False means that no dialog was opened and `done` will not be called, so the caller has to carry
// on closing by itself. True means that `done` runs once the dialog is answered. It works on the
// view directly, without a hop, and so belongs on the main thread.
bool session_panel_t::ask_comment_on_close(std::function<void()> done) {
  if (!comment_on_close_ || user_comments_ || !view_) return false;
  // Set before the dialog is pushed: from here on state dialogs, error dialogs and
  // restore_content_view return early and cannot cover or remove it.
  user_comments_ = true;
  logger_.info("Comment asked for the locally closed session");
  push(content_mode_t::dialog);
  view_->dialog().set_session_id(session_id_.load());
  // Captures only `done` and no `this`, so the answer still works after the panel is destroyed.
  view_->dialog().setup_comment([done = std::move(done)](const dialog_answer_t&) {
    if (done) done();
  });
  return true;
}

void session_panel_t::add_monitor_entry(std::uint32_t index, const std::string& name) {
  // The index comes from the peer: the list stays small whatever it says.
  if (index >= max_monitors) {
    logger_.warning("monitor %u ignored: at most %u monitors", index, max_monitors);
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Monitors may be announced out of order, and gaps get empty names: index 2 on an empty list
    // makes three entries, the first two empty. The limit above also keeps index + 1 from wrapping
    // to 0.
    if (index >= monitors_.size()) monitors_.resize(index + 1);
    monitors_[index] = name;
  }
  post_or_run(&session_panel_t::register_channel, static_cast<std::int32_t>(index), name);
}

// Returns a copy made under the lock, in which the position is the monitor's index and an empty
// name marks one not announced.
std::vector<std::string> session_panel_t::monitor_names() const {
  std::lock_guard<std::mutex> guard(lock_);
  return monitors_;
}

// Goes through set_channel and not choose_channel, so the panel and toolbar follow the mark but
// the session is not asked to switch its display.
void session_panel_t::select_marked_monitor() {
  set_channel(static_cast<std::int32_t>(marked_monitor_.load()));
}

bool session_panel_t::is_window_active() { return window_active_->load(); }

// Passes a short text such as "state 6" or "error 2" to probe_ if one is set. The callers do this
// before they check for a view, so actions are reported without one too.
void session_panel_t::probe(const std::string& action) {
  if (probe_) probe_(action);
}

}  // namespace ui
