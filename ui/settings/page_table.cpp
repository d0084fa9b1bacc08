#include "ui/settings/page_table.h"

#include "ui/settings/about_page.h"
#include "ui/settings/access_page.h"
#include "ui/settings/account_page.h"
#include "ui/settings/audio_page.h"
#include "ui/settings/connection_page.h"
#include "ui/settings/display_page.h"
#include "ui/settings/general_page.h"
#include "ui/settings/identity_page.h"
#include "ui/settings/permissions_page.h"
#include "ui/settings/privacy_page.h"
#include "ui/settings/recording_page.h"
#include "ui/settings/vpn_page.h"
#include "ui/settings/wol_page.h"

namespace ui {

namespace {

using f = client_feature_t;

page_row_t group(const char* id, const char* title_key) {
  return {true, id, title_key, "", {}, false};
}

page_row_t page(const char* id, const char* title_key, const char* icon,
                std::vector<client_feature_t> needs, bool is_protected) {
  return {false, id, title_key, icon, std::move(needs), is_protected};
}

}  // namespace

const std::vector<page_row_t>& settings_page_rows() {
  static const std::vector<page_row_t> rows = {
      group("tq.settings.group.account", "tq.cfg.subtitle.account"),
      page("tq.settings.account", "tq.account.title", "user_account", {f::user_account}, false),
      page("tq.settings.identity", "tq.cfg.iden.title", "prefs_identity", {f::settings_identity},
           false),
      group("tq.settings.group.application", "tq.cfg.subtitle.application"),
      page("tq.settings.general", "tq.cfg.ui.title", "i_panel_user_interface",
           {f::settings_general}, false),
      page("tq.settings.connection", "tq.cfg.connection.title", "i_panel_connection",
           {f::settings_connection}, true),
      page("tq.settings.vpn", "tq.cfg.vpn.title", "vpn",
           {f::settings_vpn, f::vpn, f::outgoing_connections}, true),
      page("tq.settings.wol", "tq.cfg.wol.title", "wake_on_lan",
           {f::settings_wol, f::wol, f::incoming_connections}, true),
      group("tq.settings.group.security", "tq.cfg.subtitle.security"),
      page("tq.settings.sec", "tq.cfg.access.title", "menu_key_g",
           {f::settings_access, f::security_settings}, true),
      page("tq.settings.perms", "tq.cfg.sec.perm.permissions", "permission-profile",
           {f::security_settings}, true),
      page("tq.settings.privacy", "tq.cfg.priv.title", "sunglasses",
           {f::settings_privacy, f::screen_frame, f::incoming_connections}, false),
      group("tq.settings.group.session", "tq.cfg.subtitle.session"),
      page("tq.settings.video", "tq.cfg.video.title", "i_display",
           {f::outgoing_connections, f::settings_display}, false),
      page("tq.settings.audio", "tq.cfg.audio.title", "i_panel_audio", {f::settings_audio}, false),
      page("tq.settings.recording", "tq.cfg.recording.title", "menu_i_screen_play",
           {f::settings_recording, f::session_recording}, false),
      group("tq.settings.group.about", ""),
      page("tq.settings.about", "tq.about.title", "menu_info", {}, false),
  };
  return rows;
}

const std::vector<page_row_t>& pre_forced_login_rows() {
  static const std::vector<page_row_t> rows = {
      group("tq.settings.group.application", "tq.cfg.subtitle.application"),
      page("tq.settings.connection", "tq.cfg.connection.title", "i_panel_connection",
           {f::settings_connection}, true),
      group("tq.settings.group.about", ""),
      page("tq.settings.about", "tq.about.title", "menu_info", {}, false),
  };
  return rows;
}

std::unique_ptr<settings_page_t> make_settings_page(const page_row_t& row,
                                                    const settings_context_t& context) {
  const std::string id = row.id;
  if (id == "tq.settings.about") return std::make_unique<about_page_t>(context);
  if (id == "tq.settings.perms") return std::make_unique<permissions_page_t>(context);
  if (id == "tq.settings.audio") return std::make_unique<audio_page_t>(context, row);
  if (id == "tq.settings.video") return std::make_unique<display_page_t>(context, row);
  if (id == "tq.settings.recording") return std::make_unique<recording_page_t>(context, row);
  if (id == "tq.settings.privacy") return std::make_unique<privacy_page_t>(context, row);
  if (id == "tq.settings.vpn") return std::make_unique<vpn_page_t>(context, row);
  if (id == "tq.settings.connection") return std::make_unique<connection_page_t>(context, row);
  if (id == "tq.settings.general") return std::make_unique<general_page_t>(context, row);
  if (id == "tq.settings.identity") return std::make_unique<identity_page_t>(context, row);
  if (id == "tq.settings.wol") return std::make_unique<wol_page_t>(context, row);
  if (id == "tq.settings.sec") return std::make_unique<access_page_t>(context, row);
  if (id == "tq.settings.account") return std::make_unique<account_page_t>(context, row);
  return std::make_unique<table_page_t>(context, row);
}

}  // namespace ui
