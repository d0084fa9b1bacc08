#pragma once
// The shell's user notifications, shown as tray messages: the ids it
// delivered (the tray shows one message at a time and tells only that it
// was clicked, so the shell keeps which one it was), their removal per
// chat peer, and what a click does. Main thread only.

#include <QString>
#include <functional>
#include <vector>

#include "config/i18n/translation_source.h"

namespace ui {

class i_notification_presenter_t {
 public:
  virtual ~i_notification_presenter_t() = default;
  virtual void show(const QString& title, const QString& body) = 0;
  // The shown message goes (the tray has no other removal).
  virtual void hide_message() = 0;
};

enum class notification_role_t { frontend, backend };

inline constexpr const char* screen_locked_id = "tq.screen_locked";
inline constexpr const char* privacy_interrupted_id = "tq.privacy.interrupted";
inline constexpr const char* update_id = "tq.update";
inline constexpr const char* chat_id_prefix = "tq.pending_chat_messages";

// "tq.pending_chat_messages_<role>_<client id>".
QString chat_notification_id(notification_role_t role, const QString& client_id);

struct notification_actions_t {
  std::function<void()> open_download_page;
  std::function<void()> restart_privacy_blanking;  // the backend's
  // The chat of the window whose peer is `address`.
  std::function<void(const QString& address)> open_chat;
};

class notification_centre_t {
 public:
  notification_centre_t(app::i_ui_texts_t& texts, i_notification_presenter_t& presenter,
                        notification_role_t role, notification_actions_t actions);

  void show_screen_locked();
  void show_privacy_interrupted();
  void show_new_version(const QString& version);
  // Title: the user name, else the client id; body: the first 200
  // characters of the message.
  void show_chat_message(const QString& client_id, const QString& user_name,
                         const QString& message);
  void clear_chat_notifications();
  void remove_chat_notification(const QString& client_id);

  // The shown message was clicked.
  void clicked();

  const std::vector<QString>& delivered() const { return delivered_; }

 private:
  void deliver(const QString& id, const QString& title, const QString& body);
  void remove(const QString& id);

  app::i_ui_texts_t& texts_;
  i_notification_presenter_t& presenter_;
  notification_role_t role_;
  notification_actions_t actions_;
  std::vector<QString> delivered_;  // oldest first; the last is the one shown
};

}  // namespace ui
