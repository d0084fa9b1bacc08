#include "session/outgoing/outgoing_session.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "base/error/exception.h"
#include "session/outgoing/outgoing_session_parts.h"
#include "session/outgoing/thumbnail_store.h"

namespace app {

using namespace outgoing;

// --- the peer's session packets -------------------------------------------

void outgoing_session_t::apply_local_preferences() {
  if (config_.settings == nullptr) return;
  try {
    peer_settings_t store(config_.settings, peer_client_id());
    const bool text = store.read_bool(setting_keys::sync_clipboard.global_key,
                                      setting_keys::sync_clipboard.session_key);
    permissions_.set_enabled(permission_clipboard, text);
    permissions_.set_enabled(
        permission_clipboard_files,
        text && store.read_bool(setting_keys::sync_clipboard_files.global_key,
                                setting_keys::sync_clipboard_files.session_key));
    permissions_.set_enabled(permission_lock_desk,
                             store.read_bool(setting_keys::lock_remote_account.global_key,
                                             setting_keys::lock_remote_account.session_key));
  } catch (const base::exception_t&) {
    logger_.error("a clipboard or account-lock preference does not convert");
    return;
  }
  // Before the peer has said what it allows, the wishes alone set the mode.
  if (config_.clipboard == nullptr || is_playback()) return;
  clipboard_sync_mode_t mode = config_.clipboard->sync_mode();
  mode = with_bit(mode, clipboard_sync_text, permissions_.get(permission_clipboard).is_enabled());
  mode = with_bit(mode, clipboard_sync_files,
                  permissions_.get(permission_clipboard_files).is_enabled());
  config_.clipboard->set_sync_mode(mode);
}

void outgoing_session_t::apply_clipboard_sync_mode() {
  if (config_.clipboard == nullptr || is_playback()) return;
  bool split = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    split = facts_.has("clipboard_split");
  }
  const bool text = permissions_.get(permission_clipboard).is_active();
  const bool files = split ? permissions_.get(permission_clipboard_files).is_active() : text;
  clipboard_sync_mode_t mode = config_.clipboard->sync_mode();
  mode = with_bit(with_bit(mode, clipboard_sync_text, text), clipboard_sync_files, files);
  config_.clipboard->set_sync_mode(mode);
}

void outgoing_session_t::on_permission(const ref_t<permission_notice_packet_t>& packet) {
  const std::uint32_t permission = packet->permission();
  if (permission >= permission_count) {
    logger_.info("permission of wire kind %u ignored", packet->code);
    return;
  }
  permission_state_t state(packet->state);
  if (permission == permission_audio && audio_playback_mode_ == 0) {
    logger_.info("audio permission without playback not kept");
    return;
  }
  std::optional<peer_settings_t> store;
  if (config_.settings != nullptr) store.emplace(config_.settings, peer_client_id());
  try {
    if (permission == permission_clipboard || permission == permission_clipboard_files) {
      const bool files = permission == permission_clipboard_files;
      const std::size_t slot = files ? 2 : 1;
      if (first_report_pending_[slot] && store) {
        const peer_setting_key_t& key =
            files ? setting_keys::sync_clipboard_files : setting_keys::sync_clipboard;
        const bool wanted = store->read_bool(key.global_key, key.session_key);
        if (state.is_allowed() && wanted != state.is_enabled()) {
          logger_.info("%s clipboard %s", wanted ? "enable" : "disable", files ? "files" : "text");
          send_option(files ? 21 : 3, wanted ? 1 : 0);
        }
        state.set_enabled(wanted);
      } else {
        state.set_enabled(state.is_enabled());
      }
      first_report_pending_[slot] = false;
    } else if (permission == permission_privacy_feature && first_report_pending_[0]) {
      const bool wanted = store && store->read_bool_or(false, setting_keys::privacy_feature);
      if (state.is_allowed() && wanted != state.is_enabled()) {
        logger_.info("%s privacy", wanted ? "enable" : "disable");
        send_option(17, wanted ? 1 : 0);
      }
      state.set_enabled(wanted);
      first_report_pending_[0] = false;
    } else if (permission == permission_lock_desk) {
      const bool wanted = store && store->read_bool(setting_keys::lock_remote_account.global_key,
                                                    setting_keys::lock_remote_account.session_key);
      state.set_enabled(wanted);
      if (state.is_allowed()) {
        logger_.info(wanted ? "lock" : "not lock");
        send_option(16, wanted ? 1 : 0);
      }
    }
  } catch (const base::exception_t&) {
    logger_.error("a preference of permission %u does not convert", permission);
  }
  logger_.info("peer permission %u: %s", permission, state.to_string().c_str());
  permissions_.set(static_cast<permission_t>(permission), state);
  if (permission == permission_clipboard || permission == permission_clipboard_files) {
    apply_clipboard_sync_mode();
  }
  if (permission == permission_input) {
    components_->with_screen(
        [&state](i_session_screen_t& screen) { screen.set_input_allowed(state.is_allowed()); });
  }
  notify_permission(permission);
  update_status();
}

void outgoing_session_t::notify_permission(std::uint32_t permission) {
  std::lock_guard<std::mutex> guard(listener_lock_);
  for (i_permission_listener_t* listener : permission_listeners_) {
    listener->permission_changed(permission, permissions_.get(permission));
  }
}

void outgoing_session_t::add_permission_listener(i_permission_listener_t* listener) {
  std::lock_guard<std::mutex> guard(listener_lock_);
  for (i_permission_listener_t* known : permission_listeners_) {
    if (known == listener) return;
  }
  permission_listeners_.push_back(listener);
  for (std::uint32_t permission : {permission_file_manager, permission_record_session,
                                   permission_input, permission_vpn, permission_whiteboard}) {
    listener->permission_changed(permission, permissions_.get(permission));
  }
}

void outgoing_session_t::remove_permission_listener(i_permission_listener_t* listener) {
  std::lock_guard<std::mutex> guard(listener_lock_);
  std::erase(permission_listeners_, listener);
}

void outgoing_session_t::on_thumbnail(const ref_t<thumbnail_packet_t>& packet) {
  const std::string& path = config_.thumbnail_path;
  switch (packet->kind) {
    case 3:
      logger_.info("thumbnail is current");
      return;
    case 2: {
      logger_.info("thumbnail taken from the screen");
      if (path.empty()) break;
      // Drawn beside it and renamed over it, as a received one is stored.
      const std::string drawn = path + ".new";
      std::error_code ignored;
      std::filesystem::remove(drawn, ignored);
      bool written = false;
      components_->with_screen(
          [&](i_session_screen_t& screen) { written = screen.write_thumbnail(drawn); });
      if (written) {
        std::error_code error;
        std::filesystem::rename(drawn, path, error);
        if (!error) store_thumbnail_icon(path);
      }
      std::filesystem::remove(drawn, ignored);
      break;
    }
    case thumbnail_packet_t::kind_answer: {
      // A picture of no more than a header is not worth a file.
      if (path.empty() || packet->image.size() <= 16) break;
      if (store_thumbnail(path, packet->image))
        logger_.info("thumbnail of %u bytes stored", packet->image.size());
      break;
    }
    default:
      return;
  }
  if (thumbnail_changed_) thumbnail_changed_();
}

void outgoing_session_t::on_chat(const ref_t<session_packet_1b_t>& packet) {
  chat_->on_message(packet->text);
}

void outgoing_session_t::on_input_status(const ref_t<input_feedback_packet_t>& packet) {
  const std::uint32_t status = packet->status;
  if (status & 0x20) {
    ui_->show_error(2, 0);
  } else if (status & 0x80) {
    ui_->content_view(0x1c);
  } else if (status & 0x08) {
    logger_.warning("the peer reports a notice");
    reports_.note_notice();
    ui_->peer_info_changed();
  } else {
    const bool blocked = (status & 0x02) != 0;
    bool changed = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      changed = blocked != remote_input_blocked_;
      remote_input_blocked_ = blocked;
    }
    if (changed) {
      components_->with_screen(
          [blocked](i_session_screen_t& screen) { screen.set_remote_input(!blocked); });
    }
  }
}

void outgoing_session_t::on_peer_layout(const ref_t<session_packet_1d_t>& packet) {
  if (packet->kind != 1) return;
  const auto layout = static_cast<std::int32_t>(packet->value);
  layouts_.set_peer(layout);
  ui_->text_composition(layout);
}

void outgoing_session_t::on_system_info(const ref_t<system_info_packet_t>& packet) {
  logger_.info("system information with status %u", packet->status);
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (parts_) parts_->actions.on_system_information(packet->info, packet->status);
}

void outgoing_session_t::on_feature_control(const ref_t<feature_control_packet_t>& packet) {
  if (packet->command == 0 || packet->command == 1) {
    components_->with_screen([&packet](i_session_screen_t& screen) {
      screen.feature_control(packet->command, static_cast<std::uint8_t>(packet->channel),
                             packet->value);
    });
    return;
  }
  if (packet->command == 2) components_->push_audio_control(packet);
}

void outgoing_session_t::on_peer_value(const ref_t<session_packet_49_t>& packet) {
  if (posted_to_main([this, packet] { on_peer_value(packet); })) return;
  reports_.set_peer_value(static_cast<std::uint8_t>(packet->value));
  ui_->peer_info_changed();
  components_->with_screen(
      [&packet](i_session_screen_t& screen) { screen.peer_value(packet->value); });
}

void outgoing_session_t::on_cursor_option(const ref_t<session_packet_52_t>&) {
  // Only acted on while the input is captured, which needs a window.
}

}  // namespace app
