#include "session/outgoing/outgoing_session.h"

#include <chrono>
#include <memory>
#include <utility>

#include "base/error/exception.h"
#include "session/outgoing/outgoing_session_parts.h"
#include "session/outgoing/recording_start.h"
#include "session/outgoing/tunnel_setup.h"

namespace app {

using namespace outgoing;

config::config_provider_t* outgoing_session_t::settings_provider() {
  if (config_.settings != nullptr) return config_.settings;
  if (!own_settings_) own_settings_ = std::make_unique<own_settings_t>();
  return &own_settings_->provider;
}

void outgoing_session_t::on_accepted(const ref_t<session_packet_01_t>& packet) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
    capabilities_ = packet->capabilities;
    facts_.peer_capabilities = capabilities_.bits;
    if (packet->identity.client_id != 0) remote_user_ = packet->identity;
    connection_flags_ = packet->connection_flags;
    feature_word_ = packet->feature_word.value();
  }
  session_number_.store(packet->connection_value);
  ui_->set_session_id(static_cast<std::uint32_t>(packet->connection_value));
  accepted_seen_.store(true);
  record_peer();
  if (control_) {
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::start_session), this);
  } else {
    start_session();
  }
  update_status();
}

void outgoing_session_t::record_peer() {
  if (!config_.record_peer || config_.kind != outgoing_session_config_t::kind_open) return;
  if (!accepted_seen_.load()) return;
  user_identity_t peer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Before the peer's own word the identity holds only the typed text.
    if (remote_user_.client_id == 0) return;
    peer = remote_user_;
  }
  if (peer_recorded_.exchange(true)) return;
  const base::string_t name = !peer.alias.empty() && !base::string_t::equals_text("-", peer.alias)
                                  ? peer.alias
                                  : base::string_t::format("%u", peer.client_id);
  config_.record_peer(name + peer_address_.path(), peer.client_id);
}

void outgoing_session_t::start_session() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_connecting && facts_.state != state_t::state_accepted) {
      return;
    }
    logger_.info(facts_.state == state_t::state_connecting ? "connect" : "accept");
  }
  // The panel hears of the layout once the parts that take its answer exist.
  if (!is_playback()) layouts_.check_local();
  if ((config_.feature_flags & feature_screen) &&
      !components_->start_screen([this] { post_late_start(); })) {
    ui_->show_error(1, 0);
    return;
  }
  build_parts();
  start_->show_stored_night_mode();
  if (!is_playback()) start_->report_local_layout();
  if ((config_.feature_flags & feature_clipboard) && !is_playback()) {
    open_clipboard_channel(true);
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    // So that switching the clipboard off closes it.
    if (parts_ && components_->clipboard_channel()) parts_->settings.clipboard_channel_opened();
  }
  if (!is_playback() && config_.usage != nullptr) {
    // The views the request names open with the session: each opening is
    // counted as a view's, not as a feature's use.
    if (config_.feature_flags & feature_file_manager) {
      config_.usage->report(3, 2, "file_manager", "", false);
    }
    if (config_.feature_flags & feature_vpn) config_.usage->report(3, 2, "vpn", "", false);
  }
  bool audio_wanted = true;
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    parts_->settings.apply_peer_settings();
    audio_wanted = parts_->settings.audio_wanted();
  }
  if (!(config_.feature_flags & feature_audio) || audio_playback_mode_ == 0) {
    send_option(2, 0);
  } else if (peer_client_id() == config_.own_identity.client_id) {
    // A session to this machine itself plays no sound.
    send_option(2, 0);
  } else {
    components_->start_audio();
    send_option(2, audio_wanted ? 1 : 0);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    parts_->settings.set_encoding_mode(parts_->settings.encoding_mode());
    parts_->settings.apply_quality(true);
  }
  if (!is_playback()) files_.start(settings_provider(), capability_record().os_code);
  // The service takes this as the session's readiness too.
  send_service(outgoing_recording_start(config_.settings, capability_record(), is_playback()));
  if (!is_playback()) send_tunnel_rules();
  if ((config_.feature_flags & feature_screen) && !is_playback()) {
    logger_.info("screen requested");
    send_option(10, 1);
    start_->show_keyboard(true);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    facts_.state = state_t::state_running;
    clock_.restart();
    chat_->add_status_line(9);
  }
  tell_chat();
  {
    // The parts read their facts from link workers, under this lock.
    std::lock_guard<std::recursive_mutex> guard(parts_lock_);
    parts_facts_.state = state_t::state_running;
  }
  if (ticker_ && !is_playback() && ticker_->dispatcher()->is_control_thread()) {
    ticker_->start();
    ticker_->start_ticking();
  }
  logger_.info("running");
  update_status();
  if (config_.support_started && !config_.support_request.empty() && !is_playback()) {
    support_told_.store(true);
    config_.support_started(session_number_.load(), peer_client_id());
  }
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (parts_ && parts_->settings.auto_mouse_capture()) {
    parts_->capture.set_pointer_capture(true, true);
  }
}

void outgoing_session_t::send_tunnel_rules() {
  const std::optional<tunnel_setup_t> setup =
      load_tunnel_setup(*settings_provider(), peer_client_id(), peer_address_.alias(), logger_);
  if (setup) send_tunnel_setup(*setup);
}

void outgoing_session_t::send_tunnel_setup(const tunnel_setup_t& setup) {
  if (!setup.usage.empty() && config_.usage != nullptr) {
    config_.usage->report(3, 1, "tcp_tunnel", setup.usage.c_str(), true);
  }
  send_service(setup.packet);
}

void outgoing_session_t::apply_tunnel_rules() {
  if (running() && !is_playback()) send_tunnel_rules();
}

bool outgoing_session_t::set_tunnel_rules(bool forward, const std::string& rules,
                                          std::string& error) {
  if (is_playback()) {
    error = "a playback has no tunnels";
    return false;
  }
  const std::optional<tunnel_setup_t> setup = replace_tunnel_rules(
      *settings_provider(), peer_client_id(), peer_address_.alias(), forward, rules, error);
  if (!error.empty()) return false;
  if (setup && running()) send_tunnel_setup(*setup);
  return true;
}

void outgoing_session_t::build_parts() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  {
    std::lock_guard<std::mutex> facts_guard(lock_);
    parts_facts_ = facts_;
  }
  config::config_provider_t* provider = settings_provider();
  std::function<std::int64_t()> clock = config_.input_clock;
  if (!clock) {
    clock = [] {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  parts_.reset();
  parts_ = std::make_unique<parts_t>(*this, provider, peer_client_id(), std::move(clock));
  parts_->view.image = components_->view_settings();
  parts_->view.panel = ui_->display_panel();
}

void outgoing_session_t::release_parts() {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  components_->release_clipboard_channel();
  if (parts_) parts_->actions.drop_system_information_listener();
  parts_.reset();
  parts_facts_.state = state_t::state_ended;
}

void outgoing_session_t::open_clipboard_channel(bool open) {
  if (open) {
    components_->open_clipboard_channel();
    return;
  }
  const std::unique_ptr<clipboard_channel_t> released = components_->release_clipboard_channel();
  if (!released) return;
  // Its offers go with it.
  reports_.clear_clipboard_offer();
  ui_->peer_info_changed();
  logger_.info("clipboard channel released");
}

void outgoing_session_t::post_late_start() {
  // The screen calls from inside its present; nothing of it is reached from here.
  if (control_) {
    control_->post(base::ret_method_t<void>(this, &outgoing_session_t::run_late_start), this);
  } else {
    run_late_start();
  }
}

void outgoing_session_t::run_late_start() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (facts_.state != state_t::state_running) return;
  }
  start_->late_start();
}

void outgoing_session_t::with_running_parts(const parts_step_t& step) {
  std::lock_guard<std::recursive_mutex> guard(parts_lock_);
  if (parts_) step(parts_->settings, parts_->view, parts_->actions);
}

}  // namespace app
