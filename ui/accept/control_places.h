#pragma once
// Where the accept window's buttons and chat field sit on the screen, as
// one line for the backend's log: the desktop tests (and a user's report)
// find the controls by it.

#include <string>

#include "ui/accept/accept_chat_pane.h"
#include "ui/accept/connection_view.h"

namespace ui {

// "accept=x,y decline=x,y ..." of the visible controls' centres (global
// points); empty when none shows.
std::string control_places(const connection_view_t& view, const accept_chat_pane_t& chat);

}  // namespace ui
