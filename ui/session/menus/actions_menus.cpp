#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "ui/session/menus/session_menus.h"
#include "ui/widgets/ui_text.h"

namespace ui {

namespace {

// The clipboard holds text and no files.
bool clipboard_has_text() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText() && !data->hasUrls() && !data->text().isEmpty();
}

}  // namespace

actions_menu_t::actions_menu_t(app::i_ui_texts_t& texts, menu_switches_source_t switches,
                               QWidget* parent)
    : session_menu_t(texts, parent), switches_(std::move(switches)) {
  setTitle(ui_text(texts, "tq.menu.action.title"));
}

void actions_menu_t::rebuild() {
  const menu_switches_t on = switches_ ? switches_() : menu_switches_t{};
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  QString switch_reason;
  QString restart_reason;
  QString tunnel_reason;
  bool supported = false;
  const bool elevation = d && d->is_request_elevation_available();
  const bool switch_sides = d && d->is_switch_side_available(switch_reason, supported);
  const bool screenshot = d && d->is_screenshot_available();
  const bool restart = d && d->is_remote_restart_available(restart_reason, supported);
  const bool tunnel = on.tcp_tunnel && d && d->can_tcp_tunnel(tunnel_reason);
  const bool vpn = on.vpn && d && d->can_vpn();
  const bool type_clipboard = d && d->is_clipboard_available() && clipboard_has_text();

  auto item = [&](const char* key, const char* image, std::function<void(i_menu_delegate_t&)> call,
                  bool enabled) {
    menu_row_t row;
    row.title = ui_text(texts(), key);
    row.image = QString::fromLatin1(image);
    row.enabled = enabled;
    row.action = [this, call](QAction*) {
      if (auto now = delegate()) call(*now);
    };
    return row;
  };
  std::vector<menu_row_t> rows;
  menu_row_t header;
  header.image = QStringLiteral("flash");
  header.enabled = false;
  rows.push_back(header);
  rows.push_back(item(
      "tq.menu.action.request_elevation", "menu_shield",
      [](i_menu_delegate_t& s) { s.request_elevation(); }, elevation));
  rows.push_back(item(
      "tq.menu.action.switch_sides", "menu_switch_sides",
      [](i_menu_delegate_t& s) { s.request_switch_sides(); }, switch_sides));
  rows.back().tooltip = switch_reason;
  rows.push_back(item(
      "tq.menu.action.screenshot", "camera", [](i_menu_delegate_t& s) { s.take_screenshot(); },
      screenshot));
  rows.push_back(item(
      "tq.menu.action.remote_restart", "menu_reboot",
      [](i_menu_delegate_t& s) { s.request_remote_restart(); }, restart));
  rows.back().tooltip = restart_reason;
  rows.push_back(item(
      "tq.menu.action.tcp_tunnel", "menu_port_forward",
      [](i_menu_delegate_t& s) { s.show_tcp_tunnel_dialog(); }, tunnel));
  rows.back().hidden = !on.tcp_tunnel;
  rows.back().tooltip = tunnel_reason;
  rows.push_back(item(
      "tq.menu.action.vpn", "i_vpn_unselected", [](i_menu_delegate_t& s) { s.show_vpn_dialog(); },
      vpn));
  rows.back().hidden = !on.vpn;
  rows.push_back(item(
      "tq.menu.action.type_clipboard", "type_clipboard",
      [](i_menu_delegate_t& s) { s.type_clipboard(); }, type_clipboard));
  rows.back().tooltip = ui_text(texts(), "tq.menu.action.type_clipboard.tooltip");
  load(rows);
}

permissions_menu_t::permissions_menu_t(app::i_ui_texts_t& texts, QWidget* parent)
    : session_menu_t(texts, parent) {
  setTitle(ui_text(texts, "tq.menu.permission.tooltip"));
}

void permissions_menu_t::rebuild() {
  const std::shared_ptr<i_menu_delegate_t> d = delegate();
  auto ask = [&d](int number) { return d ? d->permission(number) : menu_permission_t{}; };
  const menu_permission_t input = ask(menu_permission_input);
  const menu_permission_t clipboard = ask(menu_permission_clipboard);
  const bool split = d && d->is_clipboard_split();
  menu_permission_t files;
  if (split) {
    files = ask(menu_permission_clipboard_files);
    // Files ride on the clipboard: never more than it.
    if (!clipboard.allowed) files.allowed = false;
    if (!clipboard.enabled) files.enabled = false;
  }
  const menu_permission_t audio = ask(menu_permission_audio);
  const menu_permission_t block = ask(menu_permission_block_input);
  const menu_permission_t privacy = ask(menu_permission_privacy);
  const menu_permission_t lock = ask(menu_permission_lock_desk);

  using setter_t = void (i_menu_delegate_t::*)(bool);
  auto item = [&](const char* key, const menu_permission_t& p, setter_t setter, bool enabled) {
    menu_row_t row;
    row.title = ui_text(texts(), key);
    row.state = p.enabled;
    row.unsupported = !p.supported;
    row.disallowed = !p.allowed;
    row.enabled = enabled;
    // The opposite of what the item showed.
    const bool next = !p.enabled;
    row.action = [this, setter, next](QAction*) {
      if (auto now = delegate()) ((*now).*setter)(next);
    };
    return row;
  };
  std::vector<menu_row_t> rows;
  menu_row_t header;
  header.image = QStringLiteral("shield");
  header.enabled = false;
  rows.push_back(header);
  rows.push_back(item("tq.menu.sound", audio, &i_menu_delegate_t::set_audio_enabled,
                      audio.allowed && audio.supported));
  rows.push_back(
      item("tq.menu.input", input, &i_menu_delegate_t::set_input_state, input.supported));
  rows.push_back(item("tq.cfg.sec.perm.frontend_clipboard", clipboard,
                      &i_menu_delegate_t::set_clipboard_enabled, clipboard.supported));
  rows.push_back(item("tq.cfg.sec.perm.frontend_clipboard_files", files,
                      &i_menu_delegate_t::set_clipboard_files_enabled,
                      clipboard.enabled && files.supported));
  rows.back().hidden = !split;
  rows.back().indentation = 1;
  rows.push_back(item("tq.menu.block", block, &i_menu_delegate_t::set_block_state,
                      block.allowed && block.supported));
  rows.push_back(item("tq.menu.lock_account", lock,
                      &i_menu_delegate_t::set_lock_remote_account_enabled,
                      lock.allowed && lock.supported));
  rows.push_back(item("tq.menu.enable_privacy", privacy, &i_menu_delegate_t::set_privacy_state,
                      privacy.supported && privacy.allowed));
  load(rows);
}

}  // namespace ui
