#include "session/incoming/incoming_permissions.h"

namespace app {
namespace {

using lock_t = std::lock_guard<std::recursive_mutex>;

constexpr const char* log_names[permission_count] = {"input",
                                                     "audio",
                                                     "clipboard",
                                                     "block input",
                                                     "SAS",
                                                     "file manager",
                                                     "lock account",
                                                     "record session",
                                                     "whiteboard",
                                                     "TCP tunneling",
                                                     "VPN",
                                                     "privacy",
                                                     "clipboard files",
                                                     "restart",
                                                     "sysinfo",
                                                     "mouse pointer",
                                                     "modify_forbidden_windows"};

// Need input: without it they read as not allowed.
bool needs_input(std::uint32_t permission) {
  return permission == permission_block_input || permission == permission_sas ||
         permission == permission_lock_desk || permission == permission_privacy_feature;
}

// Free only for sessions with the desktop (session flag bit 0).
constexpr std::uint32_t desktop_only[] = {0, 1, 2, 3, 4, 6, 7, 8, 11, 12, 13, 15, 16};

bool has_desktop(std::uint32_t flags) { return (flags & 1) != 0; }

// The session process never holds a profile's password hash or salt.
permission_profile_t without_password(permission_profile_t profile) {
  profile.password_hash_text = "";
  profile.password_salt_text = "";
  return profile;
}

}  // namespace

const char* permission_log_name(std::uint32_t permission) {
  return permission < permission_count ? log_names[permission] : "ERROR";
}

incoming_permissions_t::incoming_permissions_t(config::config_provider_t* provider,
                                               i_permission_env_t* env,
                                               i_profile_source_t* profiles)
    : logger_("incoming_permissions"),
      provider_(provider),
      env_(env),
      profiles_(profiles),
      transmit_mode_(provider, 7, "tq.audio.transmit_mode"),
      transmit_device_state_(provider, 0, "tq.audio.transmit_device_state"),
      previous_session_enabled_(provider, 0,
                                "tq.security.permission_profiles.enable_previous_session"),
      address_profiles_(provider, 7, "tq.security.permission_profiles.address_to_profile",
                        config::config_callback_t(), false) {}

permission_state_t incoming_permissions_t::permission_state(std::uint32_t permission) {
  lock_t lock(mutex_);
  permission_state_t state = perms_.get(permission);
  if (needs_input(permission) && !perms_.get(permission_input).is_allowed()) {
    state.set_allowed(false);
  }
  return state;
}

std::array<permission_state_t, permission_count> incoming_permissions_t::permission_states() {
  lock_t lock(mutex_);
  std::array<permission_state_t, permission_count> states;
  for (std::uint32_t i = 0; i < permission_count; ++i) states[i] = permission_state(i);
  return states;
}

permission_state_t incoming_permissions_t::raw_state(std::uint32_t permission) {
  lock_t lock(mutex_);
  return perms_.get(permission);
}

permission_state_t incoming_permissions_t::reported_state(std::uint32_t permission) {
  lock_t lock(mutex_);
  return reported_.get(permission);
}

bool incoming_permissions_t::first_report_pending() {
  lock_t lock(mutex_);
  return first_report_;
}

bool incoming_permissions_t::audio_supported() {
  const std::uint32_t mode = transmit_mode_.get();
  if (!env_->audio_mode_accepted(mode)) {
    logger_.info("audio transmit mode %u not accepted", mode);
    return false;
  }
  return mode != 0 && (mode != 3 || transmit_device_state_.get() == 1);
}

void incoming_permissions_t::compute_supported() {
  lock_t lock(mutex_);
  at(permission_sas).set_supported(true);
  at(permission_audio).set_supported(audio_supported());
  if (first_report_) {
    if (has_desktop(env_->session_flags())) {
      for (std::uint32_t i :
           {permission_input, permission_audio, permission_clipboard, permission_clipboard_files}) {
        at(i).enable();
      }
    }
    for (std::uint32_t i :
         {permission_vpn, permission_sysinfo, permission_tcp_tunnel, permission_file_manager}) {
      at(i).enable();
    }
  }
  at(permission_block_input).set_supported(env_->block_input_supported());
  for (std::uint32_t i : {permission_file_manager, permission_lock_desk, permission_vpn,
                          permission_input, permission_clipboard, permission_whiteboard}) {
    at(i).set_supported(env_->platform_supports(i));
  }
  at(permission_record_session).set_supported(true);
  at(permission_privacy_feature).set_supported(true);
  config::config_item_t<bool> tcp_tunnel(provider_, 0, "tq.features.tcp_tun");
  at(permission_tcp_tunnel).set_supported(tcp_tunnel.get());
}

void incoming_permissions_t::report_one(std::uint32_t permission) {
  const permission_state_t state = permission_state(permission);
  if (state == reported_.get(permission) && !first_report_) return;
  reported_.at(permission) = state;
  logger_.info("permission %s: %u %s", permission_log_name(permission), state.value(),
               state.to_string().c_str());
  env_->report_to_peer(permission_notice_packet_t(permission, state.value()));
}

void incoming_permissions_t::report_to_host() {
  lock_t lock(mutex_);
  session_permissions_packet_t packet(session_permissions_packet_t::kind_full_report);
  packet.profile_text = profile_.to_text();
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    const permission_state_t state = perms_.get(i);
    packet.set(i, state.value());
    if (i == permission_clipboard_files) {
      env_->set_clipboard_files_mode(state.is_allowed() && state.is_enabled());
    }
  }
  env_->report_to_host(packet);
}

void incoming_permissions_t::post_change() {
  lock_t lock(mutex_);
  compute_supported();
  if (env_->session_state() != 3) {
    for (std::uint32_t i = 0; i < permission_count; ++i) report_one(i);
    first_report_ = false;
  }
  report_to_host();
}

void incoming_permissions_t::allow_input(bool value) {
  lock_t lock(mutex_);
  at(permission_input).set_allowed(value);
  env_->input_active_changed(permission_state(permission_input).is_active());
  post_change();
}

void incoming_permissions_t::allow_pointer(bool value) {
  lock_t lock(mutex_);
  at(permission_user_pointer).set_allowed(value);
  env_->pointer_allowed_changed(permission_state(permission_user_pointer).is_allowed());
  post_change();
}

void incoming_permissions_t::allow_audio(bool value) {
  lock_t lock(mutex_);
  if (!audio_supported()) {
    env_->apply_audio(false);
    return;
  }
  at(permission_audio).set_allowed(value);
  env_->apply_audio(value && at(permission_audio).is_enabled());
  post_change();
}

void incoming_permissions_t::allow_clipboard(bool value) {
  allow_clipboard_part(permission_clipboard, clipboard_allowed_, value);
}

void incoming_permissions_t::allow_clipboard_files(bool value) {
  allow_clipboard_part(permission_clipboard_files, clipboard_files_allowed_, value);
}

void incoming_permissions_t::allow_clipboard_part(std::uint32_t permission, bool& active,
                                                  bool value) {
  lock_t lock(mutex_);
  at(permission).set_allowed(value);
  active = at(permission).is_active();
  env_->update_clipboard(profile_, clipboard_allowed_, clipboard_files_allowed_);
  post_change();
}

void incoming_permissions_t::allow_block_input(bool value) {
  lock_t lock(mutex_);
  at(permission_block_input).set_allowed(value);
  if (!value) env_->unblock_input();
  post_change();
}

void incoming_permissions_t::allow_privacy(bool value) {
  lock_t lock(mutex_);
  at(permission_privacy_feature).set_allowed(value);
  if (!value) env_->privacy_off();
  post_change();
}

void incoming_permissions_t::force_privacy_off() {
  lock_t lock(mutex_);
  at(permission_privacy_feature).disable();
  env_->privacy_off();
  report_one(permission_privacy_feature);
}

void incoming_permissions_t::set_supported(std::uint32_t permission, bool value) {
  if (permission >= permission_count) return;
  lock_t lock(mutex_);
  at(permission).set_supported(value);
  post_change();
  if (permission == permission_input) {
    env_->input_active_changed(permission_state(permission_input).is_active());
  }
  env_->profile_changed(profile_, changeability());
}

changeability_t incoming_permissions_t::changeability() {
  lock_t lock(mutex_);
  changeability_t result;
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    result[i] = perms_.get(i).is_supported() ? 2 : 0;
  }
  if (!has_desktop(env_->session_flags())) {
    for (std::uint32_t i : desktop_only) result[i] = 0;
  }
  return result;
}

bool incoming_permissions_t::set_permission(std::uint32_t permission, bool value) {
  if (permission >= permission_count) return false;
  lock_t lock(mutex_);
  const changeability_t changeable = changeability();
  if (changeable[permission] == 1 && !value) {
    logger_.warning("permission %s cannot be switched off here", permission_log_name(permission));
    value = true;
  } else if (changeable[permission] == 0 && value) {
    logger_.warning("permission %s cannot be granted here", permission_log_name(permission));
    value = false;
  }
  profile_.set_permission(permission, value ? 1 : 0);
  switch (permission) {
    case permission_input:
      allow_input(value);
      break;
    case permission_audio:
      allow_audio(value);
      break;
    case permission_clipboard:
      allow_clipboard(value);
      break;
    case permission_block_input:
      allow_block_input(value);
      break;
    case permission_privacy_feature:
      allow_privacy(value);
      break;
    case permission_clipboard_files:
      allow_clipboard_files(value);
      break;
    case permission_user_pointer:
      allow_pointer(value);
      break;
    default:
      at(permission).set_allowed(value);
      post_change();
      break;
  }
  env_->profile_changed(profile_, changeability());
  const std::uint32_t state = env_->session_state();
  if (state == 2 || state == 4) remember_for_peer();
  return true;
}

bool incoming_permissions_t::set_enabled(std::uint32_t permission, bool on) {
  if (permission >= permission_count) return false;
  lock_t lock(mutex_);
  const bool was = at(permission).is_enabled();
  at(permission).set_enabled(on);
  return was != on;
}

void incoming_permissions_t::remember_for_peer() {
  const std::int32_t kind = env_->credential_kind();
  if (kind == -1) {
    logger_.warning("no credential, profile not remembered for the peer");
    return;
  }
  if (previous_session_enabled_.get() != 1 || kind != 0) return;
  const base::string_t key = base::string_t::format("%u", env_->peer_id());
  if (!config::config_map_item_t::is_valid_token(key)) return;
  permission_profile_t record;
  if (profile_.name == previous_session_profile || profiles_ == nullptr ||
      !profiles_->load(profile_.name, record)) {
    record = profile_;
  }
  record = without_password(record);
  record.name = previous_session_profile;
  const changeability_t changeable = changeability();
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    if (changeable[i] == 2) record.set_permission(i, profile_.permission(i));
  }
  address_profiles_.set(key, record.to_text());
  address_profiles_.store();
}

bool incoming_permissions_t::has_remembered_profile(permission_profile_t* out) {
  lock_t lock(mutex_);
  base::string_t text;
  address_profiles_.refresh();
  if (!address_profiles_.get(base::string_t::format("%u", env_->peer_id()), text)) return false;
  if (previous_session_enabled_.get() != 1) return false;
  permission_profile_t copy = profile_;
  const bool parsed = permission_profile_t::from_text(text, copy);
  if (parsed && out != nullptr) *out = without_password(copy);
  return parsed;
}

permission_profile_t incoming_permissions_t::profile() {
  lock_t lock(mutex_);
  return profile_;
}

void incoming_permissions_t::set_profile(const permission_profile_t& profile) {
  lock_t lock(mutex_);
  profile_ = without_password(profile);
}

void incoming_permissions_t::set_saved_profile(const permission_profile_t& profile) {
  lock_t lock(mutex_);
  saved_profile_ = without_password(profile);
}

void incoming_permissions_t::set_profile_switch_pending(bool pending) {
  lock_t lock(mutex_);
  profile_switch_pending_ = pending;
}

void incoming_permissions_t::apply_profile() {
  lock_t lock(mutex_);
  for (std::uint32_t i = 0; i < permission_count; ++i) {
    set_permission(i, profile_.is_permission_on(i));
  }
}

void incoming_permissions_t::switch_profile(const base::string_t& name) {
  lock_t lock(mutex_);
  logger_.info("switching to profile %s", name.c_str());
  if (profile_.can_switch_profile()) {
    if (name == previous_session_profile && profile_switch_pending_) {
      profile_ = saved_profile_;
    } else {
      permission_profile_t loaded;
      if (profiles_ != nullptr && profiles_->load(name, loaded)) {
        profile_ = without_password(loaded);
      } else {
        logger_.warning("profile %s not found, the current one stays", name.c_str());
      }
    }
  }
  apply_profile();
  env_->profile_changed(profile_, changeability());
  report_to_host();
}

void incoming_permissions_t::note_requested_type(std::uint32_t session_type) {
  lock_t lock(mutex_);
  requested_type_ = session_type;
}

std::uint32_t incoming_permissions_t::requested_type() {
  lock_t lock(mutex_);
  return requested_type_;
}

}  // namespace app
