/*
 * Shows notifications through a presenter and keeps in delivered_ the ids of those not yet
 * removed, oldest first. The last id is taken as the message on screen: clicked() acts on it, and
 * remove() hides the message only for it. The show methods all go through deliver(), which keeps
 * an id at most once.
 */
#include "ui/shell/tray/notifications.h"

#include <algorithm>

#include "base/logging/logger.h"
#include "ui/widgets/ui_text.h"

namespace ui {

// Frontend and client 12 give the prefix followed by "_frontend_12". clicked() and
// remove_chat_notification() rely on this form, so it cannot change alone. The single arg() call
// fills all places at once, so a "%1" inside a client id is not replaced.
QString chat_notification_id(notification_role_t role, const QString& client_id) {
  return QStringLiteral("%1_%2_%3")
      .arg(QString::fromLatin1(chat_id_prefix),
           role == notification_role_t::frontend ? QStringLiteral("frontend")
                                                 : QStringLiteral("backend"),
           client_id);
}

notification_centre_t::notification_centre_t(app::i_ui_texts_t& texts,
                                             i_notification_presenter_t& presenter,
                                             notification_role_t role,
                                             notification_actions_t actions)
    : texts_(texts), presenter_(presenter), role_(role), actions_(std::move(actions)) {}

void notification_centre_t::deliver(const QString& id, const QString& title, const QString& body) {
  // An id shown again moves to the end: with a, b held, delivering a leaves b, a.
  delivered_.erase(std::remove(delivered_.begin(), delivered_.end(), id), delivered_.end());
  delivered_.push_back(id);
  presenter_.show(title, body);
  static base::logger_t log("notifications");
  log.info("Notification %s shown", id.toUtf8().constData());
}

void notification_centre_t::remove(const QString& id) {
  // Has to be read before the erase. With a, b held, removing a leaves the message up and removing
  // b hides it.
  const bool was_shown = !delivered_.empty() && delivered_.back() == id;
  delivered_.erase(std::remove(delivered_.begin(), delivered_.end(), id), delivered_.end());
  if (was_shown) presenter_.hide_message();
}

void notification_centre_t::show_screen_locked() {
  deliver(screen_locked_id, QStringLiteral("Screen has been locked"),
          QStringLiteral("Korvane has locked the screen on remote session end."));
}

void notification_centre_t::show_privacy_interrupted() {
  deliver(privacy_interrupted_id, QStringLiteral("Private session interrupted"),
          QStringLiteral("Korvane privacy session has been interrupted by local user interaction"));
}

void notification_centre_t::show_new_version(const QString& version) {
  deliver(update_id, format_ui_text(texts_, "tq.connect.install.is_outdated.short", {version}),
          format_ui_text(texts_, "tq.connect.install.is_outdated", {version}));
}

void notification_centre_t::show_chat_message(const QString& client_id, const QString& user_name,
                                              const QString& message) {
  // Without a user name the client id serves as the title; the body is cut to 200 UTF-16 units.
  deliver(chat_notification_id(role_, client_id), user_name.isEmpty() ? client_id : user_name,
          message.left(200));
}

void notification_centre_t::clear_chat_notifications() {
  // The loop runs over a copy because remove() erases from delivered_.
  const std::vector<QString> held = delivered_;
  for (const QString& id : held)
    if (id.startsWith(QLatin1String(chat_id_prefix))) remove(id);
}

void notification_centre_t::remove_chat_notification(const QString& client_id) {
  // The whole id after the role: client 2 is not the end of client 12's.
  const QString end = QLatin1Char('_') + client_id;
  for (const QString& id : delivered_) {
    // The role is not compared, so an id of either role matches. The loop ends at the first match,
    // as remove() makes its iterators invalid.
    if (id.startsWith(QLatin1String(chat_id_prefix)) && id.endsWith(end)) {
      remove(id);
      return;
    }
  }
}

void notification_centre_t::clicked() {
  if (delivered_.empty()) return;
  // A copy, since remove() below erases the element. The update notice is the one that stays held
  // after a click.
  const QString id = delivered_.back();
  if (id == QLatin1String(update_id)) {
    if (actions_.open_download_page) actions_.open_download_page();
    return;
  }
  if (id == QLatin1String(privacy_interrupted_id)) {
    // Only the backend restarts the blanking, but the notice is removed in both roles.
    if (role_ == notification_role_t::backend && actions_.restart_privacy_blanking)
      actions_.restart_privacy_blanking();
    remove(id);
    return;
  }
  const QString chat = QString::fromLatin1(chat_id_prefix) + QStringLiteral("_frontend_");
  // Only frontend ids open a chat, with the client id cut out after the prefix: "_frontend_12"
  // yields "12". Backend chat ids are just removed.
  if (id.startsWith(chat) && actions_.open_chat) actions_.open_chat(id.mid(chat.size()));
  if (id.startsWith(QLatin1String(chat_id_prefix))) remove(id);
}

}  // namespace ui
