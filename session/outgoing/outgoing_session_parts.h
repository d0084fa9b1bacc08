#pragma once
// The outgoing session's own pieces, shared by the files its class is split
// into: the running session's parts, the watched settings, the built-in
// defaults and the constants of the session's packets.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "config/builtin/builtin_defaults.h"
#include "config/store/config_item.h"
#include "config/store/text_layer.h"
#include "session/outgoing/input_forwarder.h"
#include "session/outgoing/outgoing_session.h"
#include "session/outgoing/peer_settings.h"
#include "session/outgoing/pointer_capture.h"
#include "session/outgoing/session_actions.h"
#include "session/outgoing/session_settings.h"
#include "session/outgoing/session_wire.h"

namespace app {

namespace outgoing {

// The service takes a recording's descriptor within this.
inline constexpr int recording_handover_ms = 5000;

inline clipboard_sync_mode_t with_bit(clipboard_sync_mode_t mode, clipboard_sync_mode_t bit,
                                      bool on) {
  return on ? (mode | bit) : (mode & ~bit);
}

inline constexpr std::uint32_t capability_remote_restart = 14;
inline constexpr std::uint32_t capability_volatile_token = 15;

inline constexpr std::uint32_t desk_rt_rejected = 6;
inline constexpr std::uint32_t desk_rt_switched_sides = 9;
inline constexpr std::uint32_t desk_rt_restarting = 13;

inline bool has_bit(std::uint64_t bits, std::uint32_t bit) { return ((bits >> bit) & 1u) != 0; }

inline result_t success() { return result_t::from_result_code(result_success); }

}  // namespace outgoing

struct outgoing_session_t::own_settings_t {
  own_settings_t() {
    config::config_batch_t batch(provider);
    provider.add_layer(config::config_location_defaults,
                       std::make_unique<config::config_text_layer_t>(defaults.resource()));
  }
  config::builtin_text_t defaults = config::config_builtin_defaults();
  config::config_provider_t provider;
};

struct outgoing_session_t::watched_t {
  explicit watched_t(outgoing_session_t& s)
      : cursor_option(s.config_.settings, config::config_location_user,
                      setting_keys::cursor_option.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_cursor_option_changed)),
        move_size_helper(
            s.config_.settings, config::config_location_user,
            setting_keys::move_size_helper.global_key,
            config::config_callback_t(&s, &outgoing_session_t::on_move_size_helper_changed)),
        show_keyboard(s.config_.settings, 0, setting_keys::show_keyboard.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_show_keyboard_changed)),
        suppress_keys(s.config_.settings, config::config_location_user,
                      setting_keys::suppress_keys.global_key,
                      config::config_callback_t(&s, &outgoing_session_t::on_suppress_keys_changed)),
        lock_account(s.config_.settings, config::config_location_system,
                     setting_keys::lock_remote_account.global_key,
                     config::config_callback_t(&s, &outgoing_session_t::on_lock_account_changed)),
        monitor_switch{
            {{s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[0],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)},
             {s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[1],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)},
             {s.config_.settings, config::config_location_user, monitor_switch_timeout_keys[2],
              config::config_callback_t(&s, &outgoing_session_t::on_monitor_switch_changed)}}} {}

  config::config_item_t<std::uint32_t> cursor_option;
  config::config_item_t<bool> move_size_helper;
  config::config_item_t<bool> show_keyboard;
  config::config_item_t<bool> suppress_keys;
  config::config_item_t<std::uint32_t> lock_account;
  // Any change of the three gives the remote image all three.
  std::array<config::config_item_t<std::uint64_t>, 3> monitor_switch;
  // Each lock state is reported once.
  std::array<bool, 2> lock_reported{false, false};
};

struct outgoing_session_t::parts_t {
  parts_t(outgoing_session_t& session, config::config_provider_t* provider, std::uint32_t peer,
          std::function<std::int64_t()> clock)
      : sender(&session.channel_, session.service_link_, session.parts_facts_),
        settings(provider, peer, session.parts_facts_, session.permissions_, sender, view,
                 session.config_.usage, session.config_.clipboard,
                 [&session](bool open) { session.open_clipboard_channel(open); }),
        capture(session.parts_facts_, session.permissions_, sender, settings, view),
        forwarder(session.parts_facts_, session.permissions_, sender, settings, view, capture,
                  sequences, std::move(clock), session.layouts_),
        actions(provider, session.parts_facts_, session.permissions_, sender, settings, view,
                sequences, session.config_.usage) {
    // The connect logic answers the service's one-time token with the request.
    actions.set_restart_handler(
        [&session](std::uint32_t mode, const base::string_t& user, const base::string_t& password) {
          session.auth_.set_restart_pending(mode, user, password);
        });
  }

  session_sender_t sender;
  session_view_t view;
  input_sequences_t sequences;
  session_settings_t settings;
  pointer_capture_t capture;
  input_forwarder_t forwarder;
  session_actions_t actions;
};

}  // namespace app
