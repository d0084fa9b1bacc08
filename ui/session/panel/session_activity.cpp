#include "ui/session/panel/session_activity.h"

namespace ui {

std::unique_ptr<session_activity_t::token_t> session_activity_t::begin() {
  ++count_;
  if (!held_ && backend_) held_ = backend_->hold(display_ ? display_() : false);
  return std::make_unique<token_t>(*this);
}

void session_activity_t::end() {
  if (count_ == 0) return;
  if (--count_ == 0 && held_) {
    held_ = false;
    if (backend_) backend_->release();
  }
}

}  // namespace ui
