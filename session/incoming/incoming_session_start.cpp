// The incoming session's life from the service's decision to its stop:
// the start environment, the components by the session flags, the start
// steps, privacy on, and what the desktop component and the input
// features ask of the session.

#include "base/error/exception.h"
#include "config/store/config_item.h"
#include "platform/input/local_input_monitor.h"
#include "session/incoming/capability_report.h"
#include "session/incoming/incoming_session.h"
#include "session/incoming/incoming_session_binders.h"
#include "session/incoming/incoming_session_views.h"

namespace app {
using incoming_binders::bind;
using incoming_binders::run_on_control;

namespace {

constexpr std::uint32_t desktop_flag = 0x1;
constexpr std::uint32_t clipboard_flag = 0x4;
constexpr std::uint32_t audio_flag = 0x10;
constexpr std::uint32_t input_flag = 0x20;
constexpr std::uint32_t recording_flag = 0x100;

}  // namespace

void incoming_session_t::on_decision(
    const base::auto_acquire_t<session_credential_packet_t>& packet) {
  if (!ticket_holds("decision") || state() != initial_state) return;
  set_credential(packet->credential);
  if (auto acceptor = this->acceptor()) {
    if (packet->mode != logon_user) acceptor->on_granted_by_credential();
    acceptor->set_switch_sides_allowed(packet->flag);
  }
  std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
  start_->on_decision(packet->mode, packet->features, packet->credential, packet->flag);
}

void incoming_session_t::build_components() { start_->build_components(); }

void incoming_session_t::start() { start_->start(); }

bool incoming_session_t::started() { return started_.load(); }

desktop_component_t* incoming_session_t::desktop() {
  return screen_ ? screen_->desktop() : nullptr;
}

std::shared_ptr<session_acceptor_t> incoming_session_t::acceptor() {
  std::lock_guard<std::mutex> guard(acceptor_mutex_);
  return acceptor_;
}

void incoming_session_t::start_rest(bool stream_allowed) {
  const std::uint32_t session_flags = flags();
  if (screen_) screen_->start_input();
  register_start_handlers();
  if ((session_flags & recording_flag) != 0) {
    ipc_.add_packet_handler(
        run_on_control<session_option_packet_t, &incoming_session_t::on_feature_request>(this));
  } else {
    channel_.set_handler(
        run_on_control<session_option_packet_t, &incoming_session_t::on_feature_request>(this));
  }
  channel_.set_handler(
      run_on_control<session_packet_14_b_t, &incoming_session_t::on_peer_value>(this));
  channel_.set_handler(
      run_on_control<session_packet_09_t, &incoming_session_t::on_display_choice>(this));
  channel_.set_handler(
      run_on_control<whiteboard_stroke_start_packet_t, &incoming_session_t::on_stroke_start>(this));
  channel_.set_handler(
      run_on_control<whiteboard_stroke_end_packet_t, &incoming_session_t::on_stroke_end>(this));
  channel_.set_handler(
      run_on_control<whiteboard_tool_packet_t, &incoming_session_t::on_whiteboard_tool>(this));
  if ((session_flags & desktop_flag) == 0) install_null_state_holder();
  send_recording_auto_start();
  if (screen_) screen_->link_monitor().stamp_start();
  apply_start_permissions();
  uptime_.restart();
  tick_timer_.start();
  tick_timer_.start_ticking();
  std::shared_ptr<session_acceptor_t> acceptor = this->acceptor();
  if (acceptor) acceptor->on_state_event(session_acceptor_t::event_running, false);
  logger_.info("session %u: started, %s", serial_, acceptor ? "ok" : "will terminate");
  if (stream_allowed) {
    logger_.info("session %u: restored, the stream is allowed", serial_);
    set_stream_allowed(true);
  }
  started_.store(true);
  if (deps_.messages != nullptr) {
    deps_.messages->add_channel_listener(app_message_t::settings_channel, &settings_listener_);
  }
  if (deps_.on_started) deps_.on_started(*this);
}

void incoming_session_t::settings_listener_t::on_message(const app_message_t& message) {
  if (message.channel == app_message_t::settings_channel) session_.on_message_data(message.text);
}

void incoming_session_t::apply_start_permissions() {
  const std::uint32_t session_flags = flags();
  bool clipboard = false;
  bool files = false;
  bool audio = false;
  bool input = false;
  {
    std::lock_guard<std::recursive_mutex> guard(perms_.mutex());
    clipboard = (session_flags & clipboard_flag) != 0 &&
                perms_.permission_state(permission_clipboard).is_allowed();
    files = clipboard && perms_.permission_state(permission_clipboard_files).is_allowed();
    audio = (session_flags & audio_flag) != 0 &&
            perms_.permission_state(permission_audio).is_allowed() && perms_.audio_supported();
    input =
        (session_flags & input_flag) != 0 && perms_.permission_state(permission_input).is_active();
    if (desktop_component_t* desktop = this->desktop()) {
      perms_.set_enabled(permission_privacy_feature, desktop->privacy_active());
    }
    perms_.post_change();
    update_clipboard(perms_.profile(), clipboard, files);
  }
  if (audio && !uses_alternative_audio()) apply_audio(true);
  input_active_changed(input);
}

void incoming_session_t::stop_features() {
  if (screen_) {
    screen_->release_input();
    screen_->release_desktop();
  }
  std::lock_guard<std::mutex> guard(feature_mutex_);
  audio_sender_.reset();
  clipboard_channel_.reset();
}

void incoming_session_t::on_tick() {
  const std::uint32_t now = state();
  if (now == 1 || now == initial_state) return;
  if (std::shared_ptr<session_acceptor_t> acceptor = this->acceptor()) acceptor->tick();
}

bool incoming_session_t::enable_privacy() { return privacy_.enable(*privacy_env_, logger_); }

void incoming_session_t::on_stream_suspended(bool suspended) {
  channel_.send(session_packet_14_b_t(1, suspended), 1, default_channel);
}

void incoming_session_t::on_display_selected(std::uint32_t index, const base::rect_t& area) {
  logger_.info("session %u: display %u selected", serial_, index);
  if ((flags() & recording_flag) == 0) {
    if (deps_.display_selected) deps_.display_selected(serial_, index);
    return;
  }
  if (!deps_.recording_frame || deps_.provider == nullptr) return;
  recording_frame_t frame;
  frame.monitor = static_cast<std::uint8_t>(index);
  frame.monitor_rect = area;
  // A whole display comes without its rectangle: the frame goes round it.
  base::display_t display;
  if (frame.monitor_rect.is_empty() && desktop() != nullptr &&
      desktop()->copy_selected_display(display))
    frame.monitor_rect = display.frame();
  try {
    frame.colour =
        config::config_item_t<base::color_t>(deps_.provider, config::config_location_user,
                                             "tq.screen_recording.screen_frame.color")
            .get()
            .to_argb();
    frame.width = config::config_item_t<std::uint32_t>(deps_.provider, config::config_location_user,
                                                       "tq.screen_recording.screen_frame.width")
                      .get();
  } catch (const base::exception_t& error) {
    logger_.warning("session %u: no recording frame: %s", serial_, error.what());
    return;
  }
  deps_.recording_frame(serial_, frame);
}

bool incoming_session_t::local_user_idle() {
  return deps_.input_monitor == nullptr || deps_.input_monitor->local_input_idle();
}

bool incoming_session_t::secure_attention_allowed() {
  return perms_.permission_state(permission_sas).is_active();
}

bool incoming_session_t::may_modify_forbidden_windows() {
  const permission_state_t state = perms_.permission_state(permission_modify_forbidden_windows);
  return state.is_supported() && state.is_allowed();
}

std::optional<screen_point_t> incoming_session_t::capture_origin() {
  desktop_component_t* desktop = this->desktop();
  if (desktop == nullptr) return std::nullopt;
  base::display_t display;
  if (!desktop->copy_selected_display(display)) return screen_point_t{};
  return screen_point_t{display.frame().left, display.frame().top};
}

user_identity_t incoming_session_t::own_identity() {
  return deps_.own_identity ? deps_.own_identity() : user_identity_t();
}

bool incoming_session_t::start_env_t::load_profile(const base::string_t& name,
                                                   permission_profile_t& out) {
  if (name == previous_session_profile) return s_.perms_.has_remembered_profile(&out);
  return s_.deps_.profiles != nullptr && s_.deps_.profiles->load(name, out);
}

bool incoming_session_t::start_env_t::invitation_profile(const base::auto_blob_t& token,
                                                         permission_profile_t& out) {
  return s_.deps_.invitation_profile && s_.deps_.invitation_profile(token, out);
}

void incoming_session_t::start_env_t::apply_profile(const permission_profile_t& profile) {
  std::lock_guard<std::recursive_mutex> guard(s_.perms_.mutex());
  s_.perms_.set_profile(profile);
  s_.perms_.apply_profile();
}

void incoming_session_t::start_env_t::post_build() {
  s_.loop_.post(base::ret_method_t<void>(&s_, &incoming_session_t::build_components), &s_);
}

void incoming_session_t::start_env_t::post_start() {
  s_.loop_.post(base::ret_method_t<void>(&s_, &incoming_session_t::start), &s_);
}

void incoming_session_t::start_env_t::build(std::uint32_t flags) {
  if (!s_.screen_) return;
  std::lock_guard<std::recursive_mutex> guard(s_.perms_.mutex());
  if ((flags & desktop_flag) != 0 && s_.deps_.capture != nullptr) {
    desktop_component_deps_t deps;
    deps.dispatcher = s_.deps_.dispatcher;
    deps.workers = s_.deps_.wake;
    deps.display = s_.deps_.capture;
    // A local recording session's pictures go to the session host itself,
    // each in an envelope of its own.
    const bool recording = (flags & recording_flag) != 0;
    deps.sink = recording ? static_cast<i_packet_sink_t*>(&s_.ipc_link_) : &s_.channel_;
    deps.session = &s_;
    deps.privacy = s_.deps_.privacy;
    deps.monitor = s_.deps_.input_monitor;
    deps.slice_count = s_.deps_.slice_count;
    deps.backing_pixels = feature_switch(s_.deps_.provider, "tq.image.mac_retina", false);
    s_.screen_->build_desktop(deps,
                              recording ? std::optional<std::uint32_t>(s_.serial_) : std::nullopt);
    if (s_.perms_.permission_state(permission_privacy_feature).is_active()) s_.enable_privacy();
  }
  if ((flags & input_flag) != 0 && s_.deps_.injector != nullptr) {
    incoming_input_deps_t deps;
    deps.session = &s_;
    deps.channel = &s_.channel_;
    deps.injector = s_.deps_.injector;
    deps.monitor = s_.deps_.input_monitor;
    deps.dispatcher = s_.deps_.dispatcher;
    deps.wake = s_.deps_.wake;
    deps.dump_received_keys = feature_switch(s_.deps_.provider, "tq.debug.dump_rcvd_keys", false);
    // The events kept meanwhile reach the new feature before any later one.
    std::lock_guard<std::mutex> pointer_guard(s_.pointer_mutex_);
    s_.screen_->build_input(deps);
    s_.screen_->set_pointer_allowed(
        s_.perms_.permission_state(permission_user_pointer).is_allowed());
    s_.hand_pending_pointer_events_locked();
  }
}

std::int32_t incoming_session_t::start_env_t::start_answer() {
  return s_.deps_.start_answer ? s_.deps_.start_answer() : start_now;
}

void incoming_session_t::start_env_t::start_desktop() {
  if (desktop_component_t* desktop = s_.desktop()) desktop->start();
}

void incoming_session_t::privacy_env_t::start_privacy() {
  if (desktop_component_t* desktop = s_.desktop()) desktop->start_privacy();
}

bool incoming_session_t::privacy_env_t::privacy_active() {
  desktop_component_t* desktop = s_.desktop();
  return desktop != nullptr && desktop->privacy_active();
}

}  // namespace app
