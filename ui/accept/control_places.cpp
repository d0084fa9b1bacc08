/*
 * Joins the named controls of the view and the chat pane into one line, leaving out null and
 * hidden ones, so entries are found by name and not by position.
 */
#include "ui/accept/control_places.h"

#include <utility>

namespace ui {

std::string control_places(const connection_view_t& view, const accept_chat_pane_t& chat) {
  const std::pair<const char*, QWidget*> controls[] = {
      {"accept", view.accept_button()}, {"decline", view.decline_button()},
      {"chat", view.chat_button()},     {"permissions", view.permissions_button()},
      {"field", chat.field()},          {"send", chat.send_button()},
  };
  std::string out;
  for (const auto& [name, control] : controls) {
    if (control == nullptr || !control->isVisible()) continue;
    const QPoint centre = control->mapToGlobal(control->rect().center());
    // Only the first entry lacks a leading blank, giving for example "accept=400,300
    // decline=500,300(off)" when the second button is disabled.
    out += (out.empty() ? "" : " ") + std::string(name) + "=" + std::to_string(centre.x()) + "," +
           std::to_string(centre.y()) + (control->isEnabled() ? "" : "(off)");
  }
  return out;
}

}  // namespace ui
