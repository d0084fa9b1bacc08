/*
 * Copies the shown connection's state into the menu bar and forwards menu choices to the
 * connection view. The constructor hangs sync on before_open, so the menu is brought up to date as
 * it opens. The view's own widgets are the source: the visibility of its buttons picks the menu's
 * state, and a permission choice presses the matching checkbox.
 */
#include "ui/accept/accept_menu_link.h"

#include <QLayout>

#include "ui/settings/permissions_view.h"

namespace ui {

accept_menu_link_t::accept_menu_link_t(accept_window_t& window, backend_menu_t& menu)
    : window_(window), menu_(menu) {
  if (QLayout* layout = window_.window()->layout(); layout != nullptr)
    layout->setMenuBar(menu_.bar());
  menu_.set_delegate(this);
  menu_.before_open = [this](backend_menu_t&) { sync(); };
  menu_.minimize = [this] { window_.window()->showMinimized(); };
}

void accept_menu_link_t::sync() {
  connection_view_t& view = *window_.connection_view();
  menu_.update_permissions(view.permission_boxes()->checkboxes());
  if (const remote_connection_t* shown = view.connection(); shown != nullptr) {
    menu_.update_profiles(shown->profile_names, shown->localized_profile_names,
                          shown->selected_profile_name);
  } else {
    // Without a connection the empty lists replace the profiles of the one shown before.
    menu_.update_profiles({}, {}, {});
  }
  // The window's buttons show the connection's state.
  QWidget* frame = window_.window();
  // isVisibleTo asks whether the button would show if the frame did, so a hidden frame does not
  // make a pending request look connected.
  if (view.accept_button()->isVisibleTo(frame)) {
    menu_.connecting_state();
  } else {
    menu_.connected_state();
  }
  menu_.file_transfer_enabled(view.files_button()->isVisibleTo(frame) &&
                              view.files_button()->isEnabled());
  menu_.switch_sides_enabled(view.switch_sides_button()->isVisibleTo(frame) &&
                             view.switch_sides_button()->isEnabled());
}

void accept_menu_link_t::profile_selected(QAction* item) {
  window_.connection_view()->select_profile(item->data().toInt());
}

void accept_menu_link_t::permission_selected(QAction* item) {
  QCheckBox* box =
      window_.connection_view()->permission_boxes()->checkbox_for(item->data().toUInt());
  // click() toggles the box and emits its signals as a user's press would, where setChecked emits
  // no clicked. A permission without a box gives null and is ignored.
  if (box != nullptr && box->isEnabled()) box->click();
}

void accept_menu_link_t::open_chat_selected() { window_.connection_view()->open_chat(); }
void accept_menu_link_t::accept_files_selected() { window_.connection_view()->accept_file(); }
void accept_menu_link_t::switch_sides_selected() { window_.connection_view()->switch_sides(); }
void accept_menu_link_t::accept_session_selected() { window_.connection_view()->accept_pressed(); }
void accept_menu_link_t::decline_session_selected() {
  window_.connection_view()->decline_pressed();
}
void accept_menu_link_t::disconnect_selected() { window_.connection_view()->decline_pressed(); }

}  // namespace ui
