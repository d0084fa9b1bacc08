#include "ui/shell/chat_notices.h"

namespace ui {

void chat_notices_t::watch(session_chat_window_t& chat, const std::string& address) {
  chat.set_peer_line_handler([this, &chat, address](const QString& text) {
    line_arrived(address, chat.object().user_name(), text);
  });
  chat.set_shown_handler([this, address] { seen(address); });
  chat.set_gone_handler([this, address] { gone(address); });
}

void chat_notices_t::line_arrived(const std::string& address, const QString& user,
                                  const QString& text) {
  ++unread_chats_[address];
  if (!link_.shell) return;
  link_.shell->notifications().show_chat_message(QString::fromStdString(address), user, text);
  link_.shell->tray().set_badge(true);
}

void chat_notices_t::seen(const std::string& address) {
  if (unread_chats_.erase(address) == 0) return;
  if (!link_.shell) return;
  link_.shell->notifications().remove_chat_notification(QString::fromStdString(address));
  link_.shell->tray().set_badge(!unread_chats_.empty());
}

// Its unread lines go with it; a notification stays until it is read.
void chat_notices_t::gone(const std::string& address) {
  unread_chats_.erase(address);
  if (link_.shell) link_.shell->tray().set_badge(!unread_chats_.empty());
}

int chat_notices_t::unread_chat_lines() const {
  int lines = 0;
  for (const auto& [address, count] : unread_chats_) lines += count;
  return lines;
}

}  // namespace ui
