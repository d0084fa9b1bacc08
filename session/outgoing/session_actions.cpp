#include "session/outgoing/session_actions.h"

#include "base/strings/text_number.h"
#include "config/store/config_item.h"
#include "protocol/peer/feature_packets.h"
#include "protocol/peer/input_packets.h"
#include "protocol/session/action_packets.h"
#include "protocol/session/vpn_control_packets.h"
#include "session/outgoing/session_wire.h"

namespace app {

namespace {

bool reads_true(config::config_provider_t* provider, const char* key) {
  return config::read_bool_setting(provider, key, false);
}

}  // namespace

session_actions_t::session_actions_t(config::config_provider_t* provider,
                                     const session_facts_t& facts,
                                     session_permissions_t& permissions, session_sender_t& sender,
                                     session_settings_t& settings, session_view_t& view,
                                     input_sequences_t& sequences, i_usage_events_t* usage)
    : provider_(provider),
      facts_(facts),
      permissions_(permissions),
      sender_(sender),
      settings_(settings),
      view_(view),
      sequences_(sequences),
      usage_(usage),
      views_reported_(facts.feature_flags &
                      (outgoing::feature_file_manager | outgoing::feature_vpn)) {}

bool session_actions_t::feature_recording() const {
  return reads_true(provider_, "tq.features.sess_record");
}

// Availability.

bool session_actions_t::recording_available() const {
  return feature_recording() && facts_.running() && !facts_.has("block_session_record") &&
         facts_.has("encoder_reset") && permissions_.get(permission_record_session).is_allowed();
}

bool session_actions_t::motion_input_available() const {
  return facts_.running_without_dialog() && facts_.has("motion_input");
}

bool session_actions_t::string_input_available() const {
  return facts_.running_without_dialog() && facts_.has("string_input");
}

bool session_actions_t::elevation_available() const {
  return facts_.running_without_dialog() && facts_.has("request_elevation");
}

bool session_actions_t::elevation_with_password_available() const {
  return facts_.running_without_dialog() && facts_.has("request_elevation_pw");
}

bool session_actions_t::keyboard_focus_reports() const { return facts_.has("report_kbd_focus"); }

bool session_actions_t::viewport_reset_available() {
  if (!facts_.has("reset_vp_resolution")) return false;
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr && view_.image->viewport_flag();
}

bool session_actions_t::view_size_request_available() const {
  return facts_.running_without_dialog() && facts_.has("request_vp_dimensions");
}

bool session_actions_t::switch_sides_available() const {
  return ordinary_view_active() && facts_.has("switch_sides");
}

bool session_actions_t::ordinary_view_active() const {
  return facts_.running_without_dialog() && facts_.ordinary_view();
}

bool session_actions_t::sas_supported() const {
  return permissions_.get(permission_sas).is_supported();
}

bool session_actions_t::system_information_available() const {
  return facts_.running_without_dialog() && facts_.has("sysinfo") &&
         permissions_.get(permission_sysinfo).is_allowed();
}

bool session_actions_t::tcp_tunnel_available() const {
  return facts_.running_without_dialog() && facts_.has("tcp_tunnel") &&
         permissions_.get(permission_tcp_tunnel).is_supported();
}

bool session_actions_t::vpn_available() const {
  return facts_.running_without_dialog() && facts_.has("vpn") &&
         permissions_.get(permission_vpn).is_supported();
}

bool session_actions_t::remote_restart_available() const {
  return facts_.running_without_dialog() && facts_.has("remote_restart") &&
         facts_.has("volatile_token") && !facts_.has("portable") && !facts_.accepted;
}

bool session_actions_t::remote_restart_with_password_available() const {
  return facts_.running_without_dialog() && facts_.has("remote_restart_pw") &&
         facts_.has("volatile_token") && !facts_.has("portable") && !facts_.accepted;
}

bool session_actions_t::file_manager_available() const {
  const permission_state_t word = permissions_.get(permission_file_manager);
  return facts_.running() && facts_.has("filetransfer_server") && facts_.has_panel &&
         !facts_.dialog_shown && word.is_allowed() && word.is_supported();
}

// Toward the peer.

void session_actions_t::set_input_enabled(bool on) {
  if (facts_.playback) return;
  sender_.option(5, on ? 1 : 0);
  permissions_.set_enabled(permission_input, on);
}

void session_actions_t::set_block_input(bool on) {
  if (facts_.playback) return;
  sender_.option(12, on ? 1 : 0);
  permissions_.set_enabled(permission_block_input, on);
}

void session_actions_t::send_sas() {
  if (facts_.playback) return;
  sender_.to_peer(session_packet_0f_t(sequences_.next_key()), session_sender_t::option_queue);
}

void session_actions_t::request_view_size(std::uint32_t width, std::uint32_t height) {
  if (facts_.playback || !facts_.has("request_vp_dimensions")) return;
  sender_.option(13, (width << 16) | (height & 0xFFFF));
}

void session_actions_t::report_view_size(i_display_panel_t* panel) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (panel == nullptr || !panel->view_size(width, height)) return;
  request_view_size(width, height);
}

void session_actions_t::send_option_18() { sender_.option(18, 0); }

void session_actions_t::reset_view_resolution(i_display_panel_t* panel) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (panel == nullptr || !panel->view_size(width, height)) return;
  if (facts_.playback || !facts_.has("reset_vp_resolution")) return;
  sender_.option(20, 0);
}

void session_actions_t::request_encoder_refresh() {
  if (facts_.has("encoder_retransmit")) sender_.option(25, 0);
}

bool session_actions_t::request_system_information(
    std::shared_ptr<i_system_information_listener_t> listener) {
  if (facts_.playback) return false;
  {
    std::lock_guard<std::mutex> guard(system_information_lock_);
    if (listener == nullptr || !facts_.has("sysinfo")) {
      system_information_listener_.reset();
      return false;
    }
    logger_.info("system information asked for");
    system_information_listener_ = std::move(listener);
  }
  sender_.option(15, 0);
  return true;
}

void session_actions_t::on_system_information(const base::system_info_t& record,
                                              std::uint32_t status) {
  std::shared_ptr<i_system_information_listener_t> listener;
  {
    std::lock_guard<std::mutex> guard(system_information_lock_);
    listener = std::move(system_information_listener_);
    system_information_listener_.reset();
  }
  if (listener == nullptr) return;
  if (status != 0) {
    logger_.info("the peer gave no system information (status %u)", status);
    listener->on_system_information_aborted();
    return;
  }
  listener->on_system_information(record);
}

void session_actions_t::drop_system_information_listener() {
  std::shared_ptr<i_system_information_listener_t> listener;
  {
    std::lock_guard<std::mutex> guard(system_information_lock_);
    listener = std::move(system_information_listener_);
    system_information_listener_.reset();
  }
  if (listener != nullptr) {
    logger_.info("pending system information request dropped");
    listener->on_system_information_aborted();
  }
}

// Toward the service.

void session_actions_t::switch_sides(const std::function<void()>& release_capture) {
  if (release_capture) release_capture();
  logger_.info("switching sides");
  if (usage_ != nullptr) usage_->report(3, 1, "switch_sides", "", true);
  sender_.to_service(session_action_packet_t(session_action_packet_t::kind_switch_sides));
}

void session_actions_t::request_elevation() {
  logger_.info("elevation asked for");
  sender_.to_service(session_action_packet_t(4));
}

void session_actions_t::request_elevation_with_credentials(const base::string_t& user,
                                                           const base::string_t& password) {
  logger_.info("elevation with credentials asked for");
  sender_.to_service(
      session_action_packet_t(session_action_packet_t::kind_two_texts, user, password));
}

void session_actions_t::send_text_15(const base::string_t& text) {
  session_action_packet_t packet(session_action_packet_t::kind_text);
  packet.text = text;
  sender_.to_service(packet);
}

void session_actions_t::start_recording() {
  if (!feature_recording()) return;
  if (usage_ != nullptr) usage_->report(3, 1, "recording", "state=start", false);
  sender_.to_service(session_action_packet_t(session_action_packet_t::kind_recording_started));
}

void session_actions_t::stop_recording() {
  if (usage_ != nullptr) usage_->report(3, 1, "recording", "state=stop", false);
  sender_.to_service(session_action_packet_t(session_action_packet_t::kind_recording_stopped));
}

void session_actions_t::request_remote_restart(std::uint32_t mode) {
  request_remote_restart_with_credentials(mode, {}, {});
}

void session_actions_t::request_remote_restart_with_credentials(std::uint32_t mode,
                                                                const base::string_t& user,
                                                                const base::string_t& password) {
  if (facts_.accepted || facts_.playback) return;
  logger_.info("remote restart of mode %u asked for", mode);
  if (restart_handler_) restart_handler_(mode, user, password);
  sender_.to_service(session_packet_1e_t(session_packet_1e_t::kind_request));
}

void session_actions_t::start_vpn() {
  const bool automatic = settings_.vpn_auto_config();
  if (usage_ != nullptr) {
    usage_->report(3, 1, "vpn", automatic ? "conf=autoconf" : "conf=manconf", false);
  }
  logger_.info("VPN start, %s configuration", automatic ? "automatic" : "manual");
  vpn_address_packet_t packet(automatic ? vpn_address_packet_t::kind_auto
                                        : vpn_address_packet_t::kind_manual);
  if (automatic) {
    packet.start_address = settings_.vpn_start_ip();
  } else {
    packet.server_address = settings_.vpn_server_ip();
    packet.client_address = settings_.vpn_client_ip();
  }
  packet.netmask = settings_.vpn_default_netmask();
  sender_.to_service(packet);
}

void session_actions_t::request_terminal_users() {
  logger_.info("terminal users asked for");
  terminal_user_packet_t packet(terminal_user_packet_t::kind_nothing);
  packet.value = facts_.feature_flags;
  sender_.to_service(packet);
}

void session_actions_t::log_on_terminal_user(const terminal_user_t& user,
                                             const base::string_t& text) {
  if (facts_.playback) return;
  logger_.info("terminal user %s", user.qualified_name().c_str());
  terminal_user_packet_t packet(terminal_user_packet_t::kind_choice);
  packet.value = facts_.feature_flags;
  packet.current_user = user;
  packet.text = text;
  sender_.to_service(packet);
}

void session_actions_t::view_opened(std::int32_t view) {
  if (facts_.playback) return;
  const std::uint32_t bit = view == -2   ? outgoing::feature_file_manager
                            : view == -5 ? outgoing::feature_vpn
                                         : 0u;
  if (bit == 0 || (views_reported_.fetch_or(bit) & bit) != 0) return;
  logger_.info("view %d opened", view);
  if (usage_ != nullptr)
    usage_->report(3, 2, bit == outgoing::feature_vpn ? "vpn" : "file_manager", "", false);
}

void session_actions_t::select_display(std::uint32_t display) {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (view_.image != nullptr) view_.image->select_display(display);
}

std::uint32_t session_actions_t::display() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr ? view_.image->display() : 0;
}

std::uint32_t session_actions_t::requested_display() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr ? view_.image->requested_display() : 0;
}

std::int32_t session_actions_t::current_viewport_index() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr ? view_.image->current_viewport_index() : -1;
}

bool session_actions_t::set_renderer_flag(bool on) {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr && view_.image->rebuild_renderer(on);
}

bool session_actions_t::renderer_flag() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  return view_.image != nullptr && view_.image->renderer_flag();
}

bool session_actions_t::take_screenshot() {
  std::lock_guard<std::recursive_mutex> guard(view_.component_lock);
  if (view_.image == nullptr) return false;
  view_.image->request_screenshot();
  return true;
}

void session_actions_t::stop_vpn() {
  logger_.info("VPN stop");
  sender_.to_service(vpn_address_packet_t(vpn_address_packet_t::kind_request));
}

void session_actions_t::set_bandwidth_limit(std::uint32_t enable, std::uint32_t limit_after) {
  if (facts_.playback) return;
  sender_.to_service(session_packet_5a_t(enable, limit_after));
}

void session_actions_t::send_chat_message(const base::string_t& text) {
  if (facts_.playback) return;
  if (usage_ != nullptr) usage_->report(3, 1, "chat", "", true);
  sender_.to_peer(session_packet_1b_t(text), chat_queue);
}

}  // namespace app
