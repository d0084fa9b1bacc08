#include "ui/shell/shell_rules.h"

namespace ui {

bool quit_asks_first(const quit_request_t& quit) {
  return quit.remote && !quit.logout && !quit.restart && !quit.support_queue_mode;
}

bool within_logout(std::chrono::steady_clock::duration since_notice) {
  return since_notice >= std::chrono::steady_clock::duration::zero() &&
         since_notice < logout_window;
}

bool relaunches(bool asked, const quit_request_t& quit) {
  return asked && !quit.logout && !quit.restart;
}

}  // namespace ui
