#include "session/outgoing/outgoing_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <thread>
#include <utility>

#include "app/client/service_client.h"
#include "app/ipc/descriptor_handover.h"
#include "app/settings/bandwidth_limit.h"
#include "app/settings/setting_value.h"
#include "base/error/exception.h"
#include "session/outgoing/outgoing_session_parts.h"

namespace app {

using namespace outgoing;

typed_address_t split_typed_address(const base::string_t& typed) {
  typed_address_t out;
  out.address = typed;
  const std::uint32_t n = typed.length();
  if (n >= 3 && base::string_t::equals_text("/np", typed.substr(n - 3))) {
    out.address = typed.substr(0, n - 3);
    out.no_prompt = true;
  }
  return out;
}

base::string_t recording_display_name(const base::string_t& path) {
  const char* text = path.c_str();
  std::uint32_t start = 0;
  for (std::uint32_t i = 0; i < path.length(); ++i) {
    if (text[i] == '/' || text[i] == '\\') start = i + 1;
  }
  return path.substr(start);
}

namespace {

std::unique_ptr<session_service_link_t> open_service_link(const outgoing_session_config_t& config,
                                                          const service_address_t& address) {
  return std::make_unique<session_service_link_t>(
      address, config.kind == outgoing_session_config_t::kind_accept);
}

}  // namespace

outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       i_packet_link_t* service_link, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : outgoing_session_t(config, nullptr, service_link, ui, std::move(make_screen)) {}

outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       const service_address_t& address, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : outgoing_session_t(config, open_service_link(config, address), nullptr, ui,
                         std::move(make_screen)) {}

outgoing_session_t::outgoing_session_t(const outgoing_session_config_t& config,
                                       std::unique_ptr<session_service_link_t> own_link,
                                       i_packet_link_t* service_link, i_session_ui_t* ui,
                                       session_screen_factory_t make_screen)
    : logger_("session.out"),
      config_(config),
      own_link_(std::move(own_link)),
      service_link_(own_link_ ? own_link_->link() : service_link),
      ui_(ui),
      stored_tokens_(config.token_directory, "tq.tqnet.auth_tokens"),
      volatile_tokens_(config.token_directory, "tq.tqnet.connect_volatile_tokens"),
      auth_(service_link_, ui, &stored_tokens_, &volatile_tokens_),
      channel_(service_link_, default_channel, false),
      playback_(service_link_, ui),
      peer_watch_(config.service_client, this),
      files_(&channel_),
      reports_(ui, this) {
  if (service_link_ == nullptr || ui_ == nullptr) {
    throw base::construct_exception_t("Service connection failed.");
  }
  if (config_.kind == outgoing_session_config_t::kind_open) {
    typed_address_t typed = split_typed_address(config_.typed_address);
    no_prompt_ = typed.no_prompt;
    peer_address_ = tqnet::net_address_t::from_text(typed.address);
    remote_user_.alias = peer_address_.to_string();
  } else {
    config_.feature_flags = 0x7d;
  }
  if (config_.kind == outgoing_session_config_t::kind_playback) {
    remote_user_.display_name = recording_display_name(config_.recording_path);
    logger_.info("playback of %s", config_.recording_path.c_str());
  }
  facts_.state = config_.kind == outgoing_session_config_t::kind_accept ? state_t::state_accepted
                                                                        : state_t::state_connecting;
  facts_.playback = is_playback();
  facts_.accepted = accepted();
  facts_.feature_flags = config_.feature_flags;
  outgoing_start_config_t start;
  start.feature_flags = config_.feature_flags;
  start.playback = is_playback();
  start.thumbnail_path = config_.thumbnail_path;
  start.thumbnail_found = config_.thumbnail_found;
  start_ = std::make_unique<outgoing_start_t>(start, this, ui_, &channel_, &layouts_);
  if (config_.credential.is_valid()) auth_.set_credential(config_.credential);
  if (config_.has_password) auth_.set_password(config_.password);
  config_.password = {};
  config_.credential = {};
  audio_playback_mode_ =
      setting_or<std::uint32_t>(settings_provider(), setting_keys::audio_playback.global_key, 1);
  if (audio_playback_mode_ == 0 && config_.kind != outgoing_session_config_t::kind_accept) {
    permission_state_t audio(permission_disabled);
    permissions_.set(permission_audio, audio);
  }
  apply_local_preferences();
  base::event_dispatcher_t* dispatcher = config_.dispatcher;
  if (dispatcher == nullptr && own_link_) dispatcher = own_link_->dispatcher();
  dispatcher_ = dispatcher;
  // Before the handlers: those of the screen and the sound reach it.
  session_components_config_t components;
  components.dispatcher = dispatcher;
  components.playback = is_playback();
  components.audio_output = config_.audio_output;
  components.audio_exclusive = config_.audio_exclusive;
  components.audio_mode = static_cast<std::int32_t>(audio_playback_mode_);
  components.clipboard = config_.clipboard;
  components.general_board = config_.general_board;
  components.private_board = config_.private_board;
  components.clipboard_files = config_.clipboard_files;
  components_ = std::make_unique<session_components_t>(
      components, &channel_, std::move(make_screen), &parts_lock_, &reports_);
  // Before the handlers: the peer's texts go to it.
  outgoing_chat_config_t chat;
  chat.main_loop = config_.main_loop;
  chat.on_main_thread = config_.on_main_thread;
  chat.control_loop = config_.control_loop;
  chat.dispatcher = dispatcher;
  chat.texts = config_.texts;
  chat.settings = settings_provider();
  chat.own_client_id = config_.own_identity.client_id;
  chat_ = std::make_unique<outgoing_chat_t>(chat, this, this);
  install_channel_handlers();
  if (config_.control_loop != nullptr) {
    control_ = std::make_unique<base::msg_loop_handle_t>(config_.control_loop, this);
    control_->start();
  }
  if (own_link_) own_link_->set_close_handler([this] { on_link_closed(); });
  // The ticker is a component of the control thread the start runs on.
  if (dispatcher != nullptr && control_ && config_.control_loop == dispatcher->poster()) {
    ticker_ = std::make_unique<base::periodic_timer_t>(
        dispatcher, 1, base::ret_method_t<void>(this, &outgoing_session_t::on_second));
  }
  if (config_.settings != nullptr) watched_ = std::make_unique<watched_t>(*this);
  if (config_.main_loop != nullptr && config_.on_main_thread) {
    main_ = std::make_unique<base::msg_loop_handle_t>(config_.main_loop, this);
    main_->start();
  }
}

bool outgoing_session_t::posted_to_main(const std::function<void()>& call) {
  // A posted call runs there, whatever the application's test says.
  if (!main_ || std::this_thread::get_id() == main_thread_.load() || config_.on_main_thread()) {
    return false;
  }
  main_->post(base::ret_method_t<void>([this, call] {
                main_thread_.store(std::this_thread::get_id());
                call();
              }),
              this);
  return true;
}

outgoing_session_t::~outgoing_session_t() {
  // The settings' callbacks, the peer watch's answers and the main thread's
  // posts go before anything they reach.
  peer_watch_.stop();
  watched_.reset();
  if (main_) main_->stop();
  chat_->detach();
  if (own_link_) own_link_->stop();
  if (control_) control_->stop();
  // A close step that never ran (a frontend that stops drops the one its
  // sessions posted) still counts the session's settings.
  if (state() != state_t::state_ended) report_session_settings();
  // The link outlives the session: nothing of it may reach this object.
  remove_service_handlers();
  files_.stop();
  remove_channel_handlers();
  const auto stop_screen = [this] {
    if (ticker_) ticker_->stop();
    release_parts();
    components_->stop_audio();
    components_->take_screen();
  };
  base::i_msg_loop_t* control_loop = config_.control_loop;
  if (control_loop == nullptr && dispatcher_ != nullptr) control_loop = dispatcher_->poster();
  if (control_loop != nullptr) {
    control_loop->send(base::ret_method_t<void>(stop_screen));
  } else {
    stop_screen();
  }
}

namespace {

template <class packet_class_t>
using reports_handler_t = base::prot::member_packet_handler_t<packet_class_t, peer_reports_t>;

}  // namespace

template <class fn_t>
void outgoing_session_t::each_channel_handler(fn_t&& fn) {
  fn(&channel_, handler_t<permission_notice_packet_t>(this, &outgoing_session_t::on_permission));
  fn(&channel_,
     reports_handler_t<session_packet_14_b_t>(&reports_, &peer_reports_t::on_peer_status));
  fn(&channel_, handler_t<thumbnail_packet_t>(this, &outgoing_session_t::on_thumbnail));
  fn(&channel_, handler_t<session_packet_1b_t>(this, &outgoing_session_t::on_chat));
  fn(&channel_, handler_t<input_feedback_packet_t>(this, &outgoing_session_t::on_input_status));
  fn(&channel_, handler_t<session_packet_1d_t>(this, &outgoing_session_t::on_peer_layout));
  fn(&channel_, handler_t<system_info_packet_t>(this, &outgoing_session_t::on_system_info));
  fn(&channel_, handler_t<terminal_user_packet_t>(this, &outgoing_session_t::on_terminal_users));
  fn(&channel_, handler_t<feature_control_packet_t>(this, &outgoing_session_t::on_feature_control));
  fn(&channel_, handler_t<session_packet_49_t>(this, &outgoing_session_t::on_peer_value));
  fn(&channel_, handler_t<session_packet_52_t>(this, &outgoing_session_t::on_cursor_option));
}

template <class fn_t>
void outgoing_session_t::each_service_handler(fn_t&& fn) {
  fn(service_link_, handler_t<session_packet_15_t>(this, &outgoing_session_t::on_token));
  fn(service_link_, handler_t<auth_state_packet_t>(this, &outgoing_session_t::on_auth_request));
  fn(service_link_, handler_t<session_packet_14_t>(this, &outgoing_session_t::on_session_event));
  fn(service_link_, handler_t<session_packet_0c_t>(this, &outgoing_session_t::on_peer_description));
  fn(service_link_, handler_t<session_packet_01_t>(this, &outgoing_session_t::on_accepted));
  fn(service_link_, handler_t<session_result_packet_t>(this, &outgoing_session_t::on_result));
  fn(service_link_, handler_t<session_action_packet_t>(this, &outgoing_session_t::on_action));
  fn(service_link_, handler_t<session_refusal_packet_t>(this, &outgoing_session_t::on_refusal));
  fn(service_link_, handler_t<link_state_packet_t>(this, &outgoing_session_t::on_link_state));
  fn(service_link_,
     reports_handler_t<peer_connection_packet_t>(&reports_, &peer_reports_t::on_connection));
  fn(service_link_,
     handler_t<peer_capabilities_packet_t>(this, &outgoing_session_t::on_capabilities));
  fn(service_link_,
     handler_t<terminal_user_packet_t>(this, &outgoing_session_t::on_terminal_users));
  fn(service_link_, reports_handler_t<vpn_packet_44_t>(&reports_, &peer_reports_t::on_vpn_state));
  fn(service_link_,
     reports_handler_t<session_packet_4e_t>(&reports_, &peer_reports_t::on_peer_flag));
  fn(service_link_, handler_t<session_packet_1e_t>(this, &outgoing_session_t::on_restart_request));
  fn(service_link_,
     handler_t<session_packet_5a_t>(this, &outgoing_session_t::on_bandwidth_reached));
  fn(&channel_, handler_t<option_reply_packet_t>(this, &outgoing_session_t::on_option_reply));
  if (is_playback())
    fn(service_link_,
       base::prot::member_packet_handler_t<playback_control_packet_t, session_playback_t>(
           &playback_, &session_playback_t::on_status));
}

namespace {

struct install_t {
  template <class handler_class_t>
  void operator()(i_packet_link_t* link, const handler_class_t& handler) const {
    link->set_handler(handler);
  }
};
struct remove_t {
  template <class handler_class_t>
  void operator()(i_packet_link_t* link, const handler_class_t& handler) const {
    link->remove_handler(handler);
  }
};

}  // namespace

void outgoing_session_t::install_channel_handlers() { each_channel_handler(install_t()); }

void outgoing_session_t::remove_channel_handlers() { each_channel_handler(remove_t()); }

void outgoing_session_t::install_service_handlers() {
  // A start again (the panel's retry while connecting) keeps the handlers.
  if (service_handlers_installed_) return;
  service_handlers_installed_ = true;
  each_service_handler(install_t());
}

void outgoing_session_t::remove_service_handlers() {
  if (!service_handlers_installed_) return;
  service_handlers_installed_ = false;
  each_service_handler(remove_t());
}

void outgoing_session_t::send_service(const tqnet::packet_t& packet) {
  service_link_->send(packet, service_queue, default_channel);
}

void outgoing_session_t::send_option(std::uint8_t option, std::uint32_t value) {
  if (is_playback()) return;
  channel_.send(session_option_packet_t(option, static_cast<std::int32_t>(value)), option_queue,
                default_channel);
}

void outgoing_session_t::report_session_settings() {
  if (config_.usage == nullptr) return;
  std::uint32_t flags = 0;
  std::uint32_t type = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    flags = connection_flags_.value();
    type = reports_.connection_type();
  }
  std::uint32_t quality = 0;
  const char* mode = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      quality = parts_->settings.quality_preset();
      if (parts_->settings.lossless()) {
        mode = "lossless";
      } else if (parts_->settings.quality_adaptive()) {
        mode = "adaptive";
      }
    }
  }
  const base::string_t qmode =
      mode != nullptr ? base::string_t::format(";qmode=%s", mode) : base::string_t();
  const base::string_t text =
      base::string_t::format("featflag=%u;quality=%u%s;conflag=%u;contype=%u",
                             config_.feature_flags, quality, qmode.c_str(), flags, type);
  config_.usage->report(3, 1, "session_settings", text, true);
}

void outgoing_session_t::update_status() {
  std::uint32_t now = state();
  if (now == state_t::state_closing || now == state_t::state_ended) return;
  ui_->session_status();
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_ || !parts_->settings.lossless_available()) return;
  const bool wanted = parts_->settings.lossless_wanted();
  if (wanted == parts_->settings.lossless()) return;
  parts_->settings.set_lossless_reported(wanted);
  send_option(19, wanted ? 1 : 0);
}

void outgoing_session_t::start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
  }
  logger_.info("starting the session");
  if (!is_playback()) ui_->show_dialog(i_session_ui_t::dialog_connecting, success());
  install_service_handlers();
  if (own_link_) own_link_->start();
  if (i_permission_listener_t* listener = ui_->permission_listener()) {
    add_permission_listener(listener);
  }
  if (is_playback()) {
    // The service never opens a path we name: the recording is opened here,
    // as the user, and its descriptor handed over beside the link.
    descriptor_offer_t offer;
    const bool offered =
        own_link_ && offer.listen(std::string(own_link_->address().scope.prefix.c_str()),
                                  own_link_->address().self.pid);
    send_service(
        connect_request_packet_t(connect_request_packet_t::kind_playback, config_.recording_path));
    if (offered) hand_over_recording(offer);
    start_session();
    update_status();
    return;
  }
  connect_request_packet_t request(peer_address_, config_.own_identity,
                                   connect_request_packet_t::kind_session, no_prompt_ ? 1 : 0,
                                   config_.feature_flags, base::auto_blob_t(nullptr, 0),
                                   config_.support_flags, config_.support_request);
  send_service(request);
}

void outgoing_session_t::hand_over_recording(descriptor_offer_t& offer) {
  const int fd = ::open(config_.recording_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    logger_.error("the recording %s does not open (%s)", config_.recording_path.c_str(),
                  std::strerror(errno));
    return;
  }
  if (!offer.hand_over(fd, own_link_->address().service.pid, recording_handover_ms)) {
    logger_.error("the service did not take the recording");
  }
  ::close(fd);
}

void outgoing_session_t::on_link_closed() {
  logger_.info("service link closed");
  end(false);
}

// --- the end --------------------------------------------------------------

void outgoing_session_t::end(bool final_end) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (ending_) return;
    if (final_end) ending_ = true;
    if (facts_.state == state_t::state_ended) {
      // Already closed: only the destruction is left.
    } else {
      end_is_final_ = end_is_final_ || final_end;
      if (facts_.state == state_t::state_closing) return;
      facts_.state = state_t::state_closing;
    }
  }
  if (state() == state_t::state_ended) {
    if (destroy_) destroy_();
    return;
  }
  // The components stop on the control thread; an end reported by the link
  // arrives on one of its workers.
  if (control_) {
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::close_step), this);
  } else {
    close_step();
  }
}

void outgoing_session_t::close_step() {
  logger_.info("closing");
  report_session_settings();
  ui_->session_closed();
  if (i_permission_listener_t* listener = ui_->permission_listener()) {
    remove_permission_listener(listener);
  }
  if (ticker_) ticker_->stop_ticking();
  start_->show_keyboard(false);
  files_.stop();
  release_parts();
  if (dispatcher_ == nullptr || dispatcher_->is_control_thread()) components_->stop_audio();
  components_->take_screen();
  bool final_end = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    facts_.state = state_t::state_ended;
    reports_.set_connection_type(0);
    final_end = end_is_final_;
  }
  logger_.info("closed");
  const bool support_end = support_told_.exchange(false) && config_.support_ended;
  if (final_end) {
    ui_->session_status();
    if (support_end) config_.support_ended(peer_client_id(), false);
    if (destroy_) destroy_();
    return;
  }
  show_end();
  // The window asks whether the request closes too; without one it stays.
  if (!support_end) return;
  support_asked_.store(true);
  if (!ui_->ask_support_request_end(config_.support_request)) support_request_answered(false);
}

void outgoing_session_t::show_end() {
  result_t result;
  const bool watched = peer_watch_.marked();
  std::uint32_t client_id = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    result = end_result_;
    client_id = remote_user_.client_id;
  }
  if (watched) {
    ui_->show_dialog(i_session_ui_t::dialog_restart_closed, result);
  } else {
    ui_->set_client_id(client_id);
    ui_->show_dialog(i_session_ui_t::dialog_ended, result);
  }
  ui_->session_status();
}

void outgoing_session_t::close(bool switch_panel, bool final_end) {
  logger_.info("closed by the user");
  (void)switch_panel;
  if (auth_.restart_pending() != 0 && !auth_.pending_volatile_key().empty()) {
    auth_.drop_pending_volatile(true);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    end_result_ = success();
    if (facts_.state == state_t::state_running) chat_->add_status_line(10);
  }
  tell_chat();
  end(final_end);
}

void outgoing_session_t::vpn_lines(const std::vector<std::uint32_t>& kinds) {
  for (std::uint32_t kind : kinds) chat_->add_status_line(kind);
  tell_chat();
}

void outgoing_session_t::tell_chat() { chat_->tell(peer_client_id(), peer_display_name()); }

void outgoing_session_t::send_chat_message(const base::string_t& text) {
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    if (parts_) {
      parts_->actions.send_chat_message(text);
      return;
    }
  }
  if (!is_playback()) channel_.send(session_packet_1b_t(text), chat_queue, default_channel);
}

void outgoing_session_t::reconnect() {
  logger_.info("reconnect asked");
  base::string_t address;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An identity without an alias names the peer by its id.
    address = !remote_user_.alias.empty() && !base::string_t::equals_text("-", remote_user_.alias)
                  ? remote_user_.alias
                  : base::string_t::format("%u", remote_user_.client_id);
  }
  if (reconnect_) reconnect_(address, config_.feature_flags);
  end(true);
}

void outgoing_session_t::peer_online(std::uint32_t flags, std::uint32_t client_id) {
  if (auth_.restart_pending() == 0 || client_id != peer_client_id() || (flags & 1u) == 0) return;
  auth_.set_restart_pending(0);
  auth_.drop_pending_volatile(false);
  logger_.info("the restarted peer is online again");
  reconnect();
}

bool outgoing_session_t::waits_for_restarted_peer() const { return peer_watch_.waits(); }

void outgoing_session_t::restart_acknowledged(bool ok) {
  logger_.info("the peer %s the restart request", ok ? "took" : "did not take");
  ui_->remote_restart_acknowledged(ok);
}

void outgoing_session_t::request_elevation(bool with_credentials, const base::string_t& user,
                                           const base::string_t& password) {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_) return;
  if (with_credentials) {
    parts_->actions.request_elevation_with_credentials(user, password);
  } else {
    parts_->actions.request_elevation();
  }
}

void outgoing_session_t::switch_sides() { switch_sides_for_peer(); }

void outgoing_session_t::request_restart(std::uint32_t kind, const base::string_t& user,
                                         const base::string_t& password) {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (!parts_) return;
  if (kind == 3) {
    parts_->actions.request_remote_restart_with_credentials(kind, user, password);
  } else {
    parts_->actions.request_remote_restart(kind);
  }
}

void outgoing_session_t::support_request_answered(bool close_request) {
  // One answer per ended support session.
  if (!support_asked_.exchange(false)) return;
  if (config_.support_ended) config_.support_ended(peer_client_id(), close_request);
}

void outgoing_session_t::terminal_user_chosen(bool chosen, const terminal_user_t& user) {
  if (!chosen) {
    logger_.info("no terminal user chosen: the session ends");
    close(true, true);
    return;
  }
  logger_.info("terminal user %s chosen", user.qualified_name().c_str());
  terminal_user_packet_t choice(terminal_user_packet_t::kind_choice);
  choice.current_user = user;
  send_service(choice);
}

result_t outgoing_session_t::end_result() const {
  std::lock_guard<std::mutex> guard(lock_);
  return end_result_;
}

void outgoing_session_t::apply_bandwidth_limit(const base::string_t& message) {
  std::uint32_t enable = 0;
  std::uint32_t after = 0;
  if (!parse_bandwidth_limit(message, enable, after)) {
    logger_.error("bandwidth limit text not understood");
    return;
  }
  send_service(session_packet_5a_t(enable, after));
}

session_settings_t* outgoing_session_t::session_settings() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  return parts_ ? &parts_->settings : nullptr;
}

session_actions_t* outgoing_session_t::session_actions() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  return parts_ ? &parts_->actions : nullptr;
}

}  // namespace app
