/*
 * Accepts ages from zero up to, but not including, 120 s; negative ages never match.
 */
#include "ui/accept/logout_rule.h"

namespace ui {

bool within_logout(std::chrono::steady_clock::duration since_notice) {
  return since_notice >= std::chrono::steady_clock::duration::zero() &&
         since_notice < logout_window;
}

}  // namespace ui
