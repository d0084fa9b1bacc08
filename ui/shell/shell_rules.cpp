/*
 * Decides from a quit's flags alone; a logout or machine restart makes both answers false.
 */
#include "ui/shell/shell_rules.h"

namespace ui {

bool quit_asks_first(const quit_request_t& quit) {
  return quit.remote && !quit.logout && !quit.restart && !quit.support_queue_mode;
}

bool relaunches(bool asked, const quit_request_t& quit) {
  return asked && !quit.logout && !quit.restart;
}

}  // namespace ui
