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
    out += (out.empty() ? "" : " ") + std::string(name) + "=" + std::to_string(centre.x()) + "," +
           std::to_string(centre.y()) + (control->isEnabled() ? "" : "(off)");
  }
  return out;
}

std::string chat_summary(const chat_table_t& table) {
  const std::vector<chat_line_t>& lines = table.lines();
  std::string out = std::to_string(lines.size()) + " lines";
  if (lines.empty()) return out;
  switch (lines.back().user_type) {
    case chat_remote:
      return out + ", the last the peer's";
    case chat_local:
      return out + ", the last yours";
    default:
      return out + ", the last a status line";
  }
}

}  // namespace ui
