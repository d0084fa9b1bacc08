#pragma once
// Between the backend's menu bar and the accept window: as a menu opens it
// takes the shown connection's profiles, permission boxes and state, and
// each choice in the menu does what the window's own control does.

#include "ui/accept/accept_window.h"
#include "ui/accept/backend_menu.h"

namespace ui {

class accept_menu_link_t final : public i_backend_menu_delegate_t {
 public:
  // Both outlive the link; the menu is put on the window.
  accept_menu_link_t(accept_window_t& window, backend_menu_t& menu);

  void sync();

  void profile_selected(QAction* item) override;
  void permission_selected(QAction* item) override;
  void open_chat_selected() override;
  void accept_files_selected() override;
  void switch_sides_selected() override;
  void accept_session_selected() override;
  void decline_session_selected() override;
  void disconnect_selected() override;

 private:
  accept_window_t& window_;
  backend_menu_t& menu_;
};

}  // namespace ui
