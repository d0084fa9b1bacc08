#include "session/outgoing/outgoing_session.h"

#include "app/settings/setting_value.h"
#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

// --- authentication -------------------------------------------------------

void outgoing_session_t::on_auth_request(const ref_t<auth_state_packet_t>& packet) {
  auth_request_t request;
  request.kind = packet->kind;
  request.auto_refuse = packet->waiting_flag;
  request.challenge = packet->connection_data;
  request.salt_challenge = packet->first_blob;
  request.salts = packet->second_blob;
  request.dialog_flags = packet->option ? 1 : 0;
  request.dialog_value = packet->value;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auth_.set_peer_has_volatile_tokens(has_bit(capabilities_.bits, capability_volatile_token));
  }
  // Read at every request: a code is asked for only while the feature is on.
  auth_.set_two_factor_enabled(two_factor_enabled());
  auth_.on_request(request);
}

void outgoing_session_t::on_token(const ref_t<session_packet_15_t>& packet) {
  // The packet carries the token first and its key, the peer's identity
  // blob, second.
  auth_.on_token_issued(packet->kind, packet->extra, packet->data);
}

void outgoing_session_t::password_entered(const base::string_t& password, std::uint32_t value) {
  auth_.password_entered(password, value);
}

void outgoing_session_t::two_factor_code_entered(const base::string_t& code) {
  auth_.two_factor_code_entered(code);
}

// --- the service's reports ------------------------------------------------

void outgoing_session_t::on_peer_description(const ref_t<session_packet_0c_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    remote_user_ = packet->identity;
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
    connection_flags_ = packet->connection_flags;
    feature_word_ = packet->feature_word.value();
  }
  logger_.info("peer %u described", packet->identity.client_id);
  record_peer();
  apply_local_preferences();
  chat_->add_status_line(5);
  tell_chat();
  update_status();
}

void outgoing_session_t::on_session_event(const ref_t<session_packet_14_t>& packet) {
  switch (packet->step) {
    case 3:
      files_.peer_process_replaced();
      ui_->show_error(4, 0);
      break;
    case 4: {
      logger_.info("session channel re-established");
      components_->with_screen([](i_session_screen_t& screen) { screen.reset_queues(); });
      auth_.drop_pending_volatile(false);
      send_service(session_packet_14_t(5));
      break;
    }
    case 6:
      logger_.info("the peer asks to switch sides");
      switch_sides_for_peer();
      break;
    case 8:
      ui_->show_error(2, 0);
      break;
    case 9:
      ui_->content_view(0x14);
      break;
    case 10: {
      logger_.info("the peer restarts");
      peer_watch_.watch(peer_client_id());
      ui_->show_dialog(i_session_ui_t::dialog_ended,
                       result_t::from_desk_rt_code(desk_rt_restarting));
      break;
    }
    case 11:
    case 12:
    case 13:
    case 17: {
      peer_watch_.stop();
      auth_.set_restart_pending(0);
      auth_.drop_pending_volatile(false);
      const std::uint32_t error = packet->step == 11   ? 8
                                  : packet->step == 12 ? 10
                                  : packet->step == 13 ? 9
                                                       : 17;
      ui_->show_error(error, 0);
      break;
    }
    case 14:
      files_.peer_process_replaced();
      ui_->show_error(12, 0);
      break;
    case 15:
      ui_->show_dialog(i_session_ui_t::dialog_deprecated, success());
      break;
    default:
      break;
  }
}

void outgoing_session_t::on_result(const ref_t<session_result_packet_t>& packet) {
  const result_t result = packet->result;
  report_session_settings();
  std::uint32_t client_id = 0;
  std::uint32_t now = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.set_connection_type(0);
    end_result_ = result;
    client_id = remote_user_.client_id;
    now = facts_.state;
  }
  if (result.category == result_category_session_end && result.code == desk_rt_switched_sides) {
    ui_->set_client_id(client_id);
    ui_->show_dialog(i_session_ui_t::dialog_ended, result);
    update_status();
    end(true);
    return;
  }
  ui_->set_client_id(client_id);
  ui_->show_dialog(i_session_ui_t::dialog_ended, result);
  update_status();
  if (now != state_t::state_ended) {
    const bool rejected =
        result.category == result_category_session_end && result.code == desk_rt_rejected;
    chat_->add_status_line(rejected ? 8 : 10);
    tell_chat();
  }
}

void outgoing_session_t::on_refusal(const ref_t<session_refusal_packet_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    reports_.set_connection_type(0);
    end_result_ = packet->result;
  }
  ui_->set_client_id(packet->client_id);
  ui_->show_dialog(i_session_ui_t::dialog_ended, packet->result);
  update_status();
}

void outgoing_session_t::on_action(const ref_t<session_action_packet_t>& packet) {
  // Every action disarms the restart dialog.
  bool restart_dialog = false;
  bool restart_credentials = false;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      restart_dialog = parts_->actions.take_restart_dialog();
      restart_credentials = parts_->actions.remote_restart_with_password_available();
    }
  }
  switch (packet->kind) {
    case 1:
      ui_->show_error(3, 0);
      break;
    case 7:
    case 8:
    case 9:
      ui_->show_error(packet->kind - 2, 0);
      break;
    case 5:
      if (restart_dialog) ui_->remote_restart_dialog(peer_display_name(), restart_credentials);
      break;
    case 14:
      logger_.info("session without a remote screen ready");
      if (!(config_.feature_flags & feature_screen) &&
          (config_.feature_flags & (feature_file_manager | feature_vpn))) {
        post_late_start();
      }
      break;
    default:
      break;
  }
}

bool outgoing_session_t::two_factor_enabled() {
  return setting_or<bool>(settings_provider(), "tq.features.two_factor_auth", true);
}

void outgoing_session_t::switch_sides_for_peer() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_) {
    logger_.info("no running session to switch sides in");
    return;
  }
  parts_t& parts = *parts_;
  parts.actions.switch_sides([&parts] {
    if (parts.capture.pointer_captured()) parts.capture.set_relative_mouse(false, true);
  });
}

void outgoing_session_t::on_link_state(const ref_t<link_state_packet_t>&) {}

void outgoing_session_t::on_capabilities(const ref_t<peer_capabilities_packet_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
  }
  permission_state_t restart = permissions_.get(permission_restart);
  restart.set_supported(has_bit(packet->capabilities.bits, capability_remote_restart));
  permissions_.set(permission_restart, restart);
  update_status();
}

terminal_user_t terminal_user_from_address(const base::string_t& typed) {
  const std::uint32_t slash = typed.find("/");
  const base::string_t text = slash == base::string_t::npos ? typed : typed.substr(slash + 1);
  terminal_user_t user;
  if (text.empty()) {
    user.set_console_flag(1);
    return user;
  }
  const char* chars = text.c_str();
  std::uint32_t cut = base::string_t::npos;
  for (std::uint32_t i = 0; i < text.length(); ++i) {
    if (chars[i] == '/' || chars[i] == '\\') cut = i;
  }
  if (cut == base::string_t::npos) {
    user.set_user(text);
  } else {
    user.set_domain(text.substr(0, cut));
    user.set_user(text.substr(cut + 1));
  }
  return user;
}

void outgoing_session_t::on_terminal_users(const ref_t<terminal_user_packet_t>& packet) {
  bool automatic = false;
  if (packet->kind == terminal_user_packet_t::kind_list) {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto_terminal_user_pending_ &&
        config_.typed_address.compare(peer_address_.to_string(), 0) != 0) {
      auto_terminal_user_pending_ = false;
      automatic = true;
    }
  }
  if (!automatic) {
    const std::vector<terminal_user_t> users(packet->users.begin(), packet->users.end());
    ui_->terminal_user_dialog(packet->kind, packet->value, users, packet->current_user);
    return;
  }
  logger_.info("terminal user chosen from the typed address");
  terminal_user_packet_t choice(terminal_user_packet_t::kind_choice);
  choice.current_user = terminal_user_from_address(config_.typed_address);
  send_service(choice);
}

void outgoing_session_t::on_restart_request(const ref_t<session_packet_1e_t>& packet) {
  if (packet->kind == session_packet_1e_t::kind_host_request) restart_acknowledged(true);
}

void outgoing_session_t::on_bandwidth_reached(const ref_t<session_packet_5a_t>&) {
  ui_->show_dialog(i_session_ui_t::dialog_bandwidth_limit, success());
}

void outgoing_session_t::on_option_reply(const ref_t<option_reply_packet_t>& packet) {
  if (packet->option == 13) {
    components_->with_screen([&packet](i_session_screen_t& screen) {
      i_remote_image_t* image = screen.view_settings();
      if (image != nullptr) image->set_viewport_flag(packet->value == 0);
    });
    return;
  }
  if (packet->option != 17 || packet->status != 1) return;
  switch (packet->value) {
    case 0:
      break;
    case 1:
      ui_->show_error(14, packet->detail);
      break;
    case 2:
      ui_->show_error(15, 0);
      break;
    case 3:
      if (config_.feature_flags & feature_screen) ui_->show_error(16, 0);
      break;
    default:
      logger_.info("privacy notice of kind %d ignored", packet->value);
      break;
  }
  update_status();
}

}  // namespace app
