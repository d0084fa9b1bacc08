#include "app/cmdline/option_table.h"

#include <array>
#include <cstring>

#include "config/store/prog_mode.h"

namespace app {

namespace {

struct mode_option_t {
  const char* text;
  int32_t mode;
};

using m = prog_mode_t;

constexpr std::array<mode_option_t, 50> mode_options = {{
    {"--backend", m::backend},
    {"--backproxy-elevated", m::backproxy_elevated},
    {"--backproxy-system", m::backproxy_system},
    {"--frontend", m::frontend},
    {"--accept", m::frontend_accept},
    {"--local-service", m::local_service},
    {"--service", m::system_service},
    {"--control", m::control},
    {"--tray", m::control},
    {"--agent-tray", m::agent_control},
    {"--agent-frontend", m::agent_frontend},
    {"--gui", m::gui},
    {"--local-control", m::local_control},
    {"--loader", m::loader},
    {"--installer", m::installer},
    {"--install", m::install},
    {"--uninstall", m::uninstaller},
    {"--remove", m::remover},
    {"--crash-handler", m::crash_handler},
    {"--trace-dmp", m::trace_dump},
    {"--settings", m::settings},
    {"--admin-settings", m::admin_settings},
    {"--conn-settings", m::conn_settings},
    {"--cap-settings", m::cap_settings},
    {"--global-rec-settings", m::global_rec_settings},
    {"--trace-conv", m::trace_conv},
    {"--start-service", m::start_service},
    {"--stop-service", m::stop_service},
    {"--restart-service", m::restart_service},
    {"--finish-update", m::finish_update},
    {"--set-password", m::set_password},
    {"--remove-password", m::remove_password},
    {"--get-alias", m::get_alias},
    {"--get-id", m::get_id},
    {"--get-status", m::get_status},
    {"--disclaimer", m::disclaimer},
    {"--version", m::get_version},
    {"--unblock-input", m::unblock_input},
    {"--gc-starter", m::gc_starter},
    {"--message-system-app", m::message_system},
    {"--nexus_service", m::nexus_service},
    {"--add-profile", m::add_profile},
    {"--remove-profile", m::remove_profile},
    {"--generate-gpt", m::generate_gpt},
    {"--config-restore-default", m::config_restore_default},
    {"--proxy", m::proxy_set},
    {"--delete-config-cache", m::delete_config_cache},
    {"--playback-browser", m::playback_browser},
    {"--session-queue", m::session_queue},
    {"--screen-recordings", m::screen_recordings},
}};

}  // namespace

int32_t mode_of_option(const char* argument) {
  for (const mode_option_t& option : mode_options) {
    if (std::strcmp(option.text, argument) == 0) return option.mode;
  }
  return 0;
}

}  // namespace app
