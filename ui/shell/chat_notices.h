#pragma once
// The peers' chat lines that came while their chat was not in front: a
// notification each and the tray's badge, until that chat is seen or its
// window goes. Main thread.

#include <map>
#include <string>

#include "ui/session/windows/session_chat_window.h"
#include "ui/shell/frontend_link.h"

namespace ui {

class chat_notices_t {
 public:
  explicit chat_notices_t(frontend_link_t& link) : link_(link) {}

  // The chat of the session window opened for `address`, for as long as it
  // lasts.
  void watch(session_chat_window_t& chat, const std::string& address);
  // The lines not seen since, of every window.
  int unread_chat_lines() const;

 private:
  void line_arrived(const std::string& address, const QString& user, const QString& text);
  void seen(const std::string& address);
  void gone(const std::string& address);

  frontend_link_t& link_;
  std::map<std::string, int> unread_chats_;
};

}  // namespace ui
