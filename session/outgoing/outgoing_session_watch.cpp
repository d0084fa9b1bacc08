#include "session/outgoing/outgoing_session.h"

#include "base/error/exception.h"
#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

void outgoing_session_t::on_cursor_option_changed() {
  try {
    const std::uint32_t option = watched_->cursor_option.get();
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) parts_->settings.apply_cursor_option(option);
  } catch (const base::exception_t&) {
    // The item logged the text that does not convert.
  }
}

void outgoing_session_t::on_move_size_helper_changed() {
  try {
    const bool on = watched_->move_size_helper.get();
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) parts_->settings.apply_move_size_helper(on);
  } catch (const base::exception_t&) {
  }
}

void outgoing_session_t::on_show_keyboard_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_) return;
  try {
    parts_->settings.set_show_keyboard(parts_->settings.store().read_bool(
        setting_keys::show_keyboard.global_key, setting_keys::show_keyboard.session_key));
  } catch (const base::exception_t&) {
    logger_.error("the show-keyboard setting does not convert");
  }
}

void outgoing_session_t::on_suppress_keys_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || parts_->view.panel == nullptr) return;
  peer_settings_t& store = parts_->settings.store();
  // A peer's own value stands.
  if (store.remembering() && store.has_stored_value(setting_keys::suppress_keys.session_key))
    return;
  try {
    parts_->view.panel->set_key_suppression(watched_->suppress_keys.get());
  } catch (const base::exception_t&) {
  }
}

void outgoing_session_t::on_lock_account_changed() {
  std::uint32_t value = 0;
  try {
    value = watched_->lock_account.get();
  } catch (const base::exception_t&) {
    return;
  }
  const bool lock = value != 0;
  permissions_.set_enabled(permission_lock_desk, lock);
  logger_.info(lock ? "lock" : "not lock");
  if (config_.usage != nullptr && !watched_->lock_reported[lock ? 1 : 0]) {
    watched_->lock_reported[lock ? 1 : 0] = true;
    config_.usage->report(3, 1, "lock", lock ? "lock=1" : "lock=0", false);
  }
  if (permissions_.get(permission_lock_desk).is_allowed()) send_option(16, value);
  notify_permission(permission_lock_desk);
}

void outgoing_session_t::on_monitor_switch_changed() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (parts_) parts_->settings.apply_monitor_switch_timeouts();
}

void outgoing_session_t::on_second() { ui_->session_time(session_time_us()); }

}  // namespace app
