#include "session/outgoing/outgoing_start.h"

#include <utility>

#include "base/error/exception.h"
#include "session/outgoing/session_wire.h"
#include "session/outgoing/thumbnail_request.h"

namespace app {

using namespace outgoing;

outgoing_start_t::outgoing_start_t(const outgoing_start_config_t& config,
                                   i_outgoing_start_host_t* host, i_session_ui_t* ui,
                                   i_packet_link_t* session_channel, keyboard_layouts_t* layouts)
    : logger_("session.out"),
      config_(config),
      host_(host),
      ui_(ui),
      channel_(session_channel),
      layouts_(layouts) {}

void outgoing_start_t::show_stored_night_mode() {
  host_->with_running_parts(
      [this](session_settings_t& settings, session_view_t& view, session_actions_t&) {
        if (view.image == nullptr) return;
        try {
          view.image->set_night_mode(settings.night_mode());
        } catch (const base::exception_t&) {
          logger_.error("the night-mode setting does not convert");
        }
      });
}

void outgoing_start_t::report_local_layout() {
  host_->with_running_parts(
      [this](session_settings_t& settings, session_view_t& view, session_actions_t&) {
        if (view.panel == nullptr) return;
        const std::uint32_t mode = view.panel->keyboard_layout(layouts_->local());
        settings.set_keyboard_mode(mode, layouts_->peer());
      });
}

void outgoing_start_t::show_keyboard(bool starting) {
  host_->with_running_parts(
      [this, starting](session_settings_t& settings, session_view_t& view, session_actions_t&) {
        if (view.panel == nullptr) return;
        if (!starting) {
          view.panel->show_keyboard(false);
          return;
        }
        try {
          if (settings.store().read_bool(setting_keys::show_keyboard.global_key,
                                         setting_keys::show_keyboard.session_key)) {
            view.panel->show_keyboard(true);
          }
        } catch (const base::exception_t&) {
          logger_.error("the show-keyboard setting does not convert");
        }
      });
}

void outgoing_start_t::late_start() {
  if (late_started_.exchange(true)) return;
  logger_.info("first image");
  ui_->channel_lists({9}, {1, 2, 3, 5, 6, 8, 9, 10, 17, 11, 13, 14, 15, 16, 11});
  if ((config_.feature_flags & feature_screen) && !config_.playback) {
    const thumbnail_packet_t request = own_thumbnail_request(
        config_.thumbnail_found.empty() ? config_.thumbnail_path : config_.thumbnail_found);
    if (request.has_digest()) {
      logger_.info("thumbnail asked for with the stored one's digest %s",
                   request.digest.to_hex().c_str());
    } else {
      logger_.info("thumbnail asked for; none stored");
    }
    channel_->send(request, option_queue, default_channel);
  }
  if (config_.feature_flags & feature_vpn) {
    host_->with_running_parts(
        [](session_settings_t& settings, session_view_t&, session_actions_t& actions) {
          if (settings.vpn_auto_config()) actions.start_vpn();
        });
  }
}

}  // namespace app
