#include "ui/session/windows/panel_controller.h"

#include <QScreen>

#include "ui/widgets/window_helpers.h"

namespace ui {

window_controller_t* panel_controller_t::add_window() {
  windows_.push_back(make_());
  window_controller_t* window = windows_.back().get();
  window->set_activate_handler([this, window] { set_active(window); });
  return window;
}

window_controller_t* panel_controller_t::choose_window(std::uint32_t panel_flags,
                                                       const std::string& address) {
  window_controller_t* chosen = active_;
  if ((panel_flags & panel_flag_own_tab) != 0) {
    chosen = nullptr;
    for (const auto& window : windows_) {
      if (window->remote_address() == address) {
        chosen = window.get();
        break;
      }
    }
    if (chosen == nullptr) chosen = add_window();
  }
  // No window was ever active: the first one, made now when there is none.
  if (chosen == nullptr) chosen = windows_.empty() ? add_window() : windows_.front().get();
  chosen->set_remote_address(address);
  chosen->show();
  chosen->raise();
  chosen->activateWindow();
  // Active from now on even before the desktop says so: the next session
  // without a tab of its own replaces this one.
  active_ = chosen;
  return chosen;
}

window_controller_t* panel_controller_t::open_new_window() {
  // The window it comes from: the active one, else the last one shown.
  const window_controller_t* previous =
      active_ != nullptr && active_->isVisible() ? active_ : nullptr;
  for (auto it = windows_.rbegin(); previous == nullptr && it != windows_.rend(); ++it) {
    if ((*it)->isVisible()) previous = it->get();
  }
  window_controller_t* window = add_window();
  if (previous != nullptr && previous != window) {
    // A step down and right of the window it came from, so that both are
    // seen (smaller when the screen leaves no room for the step); never off
    // the screen.
    const QPoint step(32, 32);
    QRect frame(previous->frameGeometry().topLeft() + step, window->size());
    if (const QScreen* screen = previous->screen()) {
      const QRect area = screen->availableGeometry();
      frame.setSize(frame.size().boundedTo(area.size() - QSize(step.x(), step.y())));
      if (frame.right() > area.right() || frame.bottom() > area.bottom())
        frame.moveTopLeft(area.topLeft() + step);
      frame = placed_inside(frame, area);
    }
    window->resize(frame.size());
    window->move(frame.topLeft());
    window->setProperty("korvane_placed", true);
  }
  window->show();
  window->raise();
  window->activateWindow();
  active_ = window;
  return window;
}

window_controller_t* panel_controller_t::window_showing(const std::string& address,
                                                        std::uint32_t type) const {
  for (const auto& window : windows_) {
    if (window->claimed() && window->isVisible() && window->remote_address() == address &&
        window->session_type() == type)
      return window.get();
  }
  return nullptr;
}

window_controller_t* panel_controller_t::window_for(const std::string& address) const {
  for (const auto& window : windows_) {
    if (window->remote_address() == address) return window.get();
  }
  return nullptr;
}

bool panel_controller_t::all_closed() const {
  if (windows_.empty()) return false;
  for (const auto& window : windows_) {
    if (window->isVisible()) return false;
  }
  return true;
}

void panel_controller_t::watch_version(std::unique_ptr<version_watch_t> watch) {
  newer_seen_ = newer_version_available();
  version_ = std::move(watch);
}

std::optional<std::string> panel_controller_t::newer_version_available() const {
  if (version_ && version_->newer_version()) return version_->newer_version();
  return newer_seen_;
}

}  // namespace ui
