#include "ui/session/panel/dialog_tables.h"

#include <array>

namespace ui {

namespace {

using buttons_t = std::vector<std::uint32_t>;

struct error_entry_t {
  std::int32_t kind;
  const char* title;
  const char* message;
  buttons_t buttons;
  bool non_modal;
};

struct result_match_t {
  std::int32_t category;
  std::uint32_t code;
};

struct end_entry_t {
  std::vector<result_match_t> results;
  dialog_row_t row;
};

dialog_row_t plain_row(const char* title, const char* message, buttons_t buttons) {
  dialog_row_t row;
  row.title_key = title;
  row.message_key = message;
  row.buttons = std::move(buttons);
  return row;
}

const std::vector<end_entry_t>& end_rows() {
  static const std::vector<end_entry_t> rows = [] {
    std::vector<end_entry_t> r;
    const auto add = [&r](std::vector<result_match_t> results, const char* title,
                          const char* message, buttons_t buttons) -> dialog_row_t& {
      r.push_back({std::move(results), plain_row(title, message, std::move(buttons))});
      return r.back().row;
    };
    add({{1, 3}, {1, 5}, {0, 8}, {1, 6}, {7, 1}}, "tq.dlg.closed.invalid_addr.title",
        "tq.dlg.closed.invalid_addr.message", {button_ok});
    add({{0, 11}}, "tq.dlg.closed.not_connected.title", "tq.dlg.closed.not_connected.message",
        {button_ok, button_retry});
    add({{0, 12}}, "tq.dlg.closed.client_offline.title", "tq.dlg.closed.client_offline.message",
        {button_ok, button_retry, button_wake});
    add({{0, 20}}, "tq.dlg.closed.client_offline.title", "tq.dlg.closed.client_offline.message",
        {});
    {
      dialog_row_t& row = add({{0, 21}}, "tq.dlg.closed.wol_waking.title",
                              "tq.dlg.closed.wol_waking.message", {button_cancel});
      row.non_modal = true;
      row.progress = true;
    }
    add({{0, 22}}, "tq.dlg.closed.wol_no_device.title", "tq.dlg.closed.wol_no_device.message",
        {button_ok});
    add({{0, 23}}, "tq.dlg.closed.wol_not_supported.title",
        "tq.dlg.closed.wol_not_supported.message", {button_ok});
    add({{0, 3}}, "tq.dlg.closed.socket_closed.title", "tq.dlg.closed.socket_closed.message",
        {button_ok, button_retry});
    add({{0, 4}}, "tq.dlg.closed.socket_timeout.title", "tq.dlg.closed.socket_timeout.message",
        {button_ok, button_retry});
    add({{1, 2}}, "tq.dlg.closed.outdated_ver.title", "tq.dlg.closed.outdated_ver.message",
        {button_ok});
    add({{5, 12}}, "tq.dlg.closed.retry_limit_reached.title",
        "tq.dlg.closed.retry_limit_reached.message", {button_ok});
    add({{5, 3}}, "tq.dlg.closed.auth_failed.title", "tq.dlg.closed.auth_failed.message",
        {button_ok});
    add({{5, 4}}, "tq.dlg.closed.user_close.title", "tq.dlg.closed.user_close.message",
        {button_ok, button_retry})
        .comment = true;
    add({{5, 9}}, "tq.dlg.closed.switched_sides.title", "tq.dlg.closed.switched_sides.message",
        {button_ok, button_retry});
    add({{5, 13}}, "tq.dlg.closed.restarting.title", "tq.dlg.closed.restarting.message",
        {button_cancel})
        .progress = true;
    add({{5, 14}}, "tq.dlg.closed.acl_denied.title", "tq.dlg.closed.acl_denied.message",
        {button_ok});
    add({{5, 6}}, "tq.dlg.closed.rejected.title", "tq.dlg.closed.rejected.message", {button_ok});
    add({{5, 8}}, "tq.dlg.closed.no_logon_frontend.title",
        "tq.dlg.closed.no_logon_frontend.message", {button_ok, button_retry});
    add({{5, 7}}, "tq.dlg.closed.logon_disabled.title", "tq.dlg.closed.logon_disabled.message",
        {button_ok})
        .non_modal = true;
    add({{5, 15}}, "tq.dlg.closed.playback_file_not_found.title",
        "tq.dlg.closed.playback_file_not_found.message", {button_ok})
        .force_close = true;
    add({{5, 16}}, "tq.dlg.closed.playback_file_damaged.title",
        "tq.dlg.closed.playback_file_damaged.message", {button_ok})
        .force_close = true;
    add({{5, 17}}, "tq.dlg.closed.playback_file_invalid.title",
        "tq.dlg.closed.playback_file_invalid.message", {button_ok})
        .force_close = true;
    add({{5, 23}}, "tq.dlg.closed.two_factor_auth_failed.title",
        "tq.dlg.closed.two_factor_auth_failed.message", {button_ok})
        .needs_two_factor = true;
    add({{1, 13}}, "tq.dlg.closed.user_close.title", "tq.dlg.closed.time_limit.message",
        {button_ok, button_retry});
    add({{1, 14}}, "tq.dlg.closed.conn_limit.title", "tq.dlg.closed.conn_limit.message",
        {button_close, button_reconnect, button_kill_session})
        .type = dialog_open_sessions;
    add({{1, 20}, {1, 25}}, "tq.dlg.closed.admin_close.title", "tq.dlg.closed.admin_close.message",
        {button_ok});
    add({{5, 21}}, "tq.dlg.closed.no_capture_permissions.title",
        "tq.dlg.closed.no_capture_permissions.message", {button_ok});
    add({{0, 26}}, "tq.dlg.closed.outgoing_limit_reached.title",
        "tq.dlg.closed.outgoing_limit_reached.message", {button_ok});
    add({{5, 28}}, "tq.dlg.closed.incoming_limit_reached.title",
        "tq.dlg.closed.incoming_limit_reached.message", {button_ok});
    add({{5, 22}}, "tq.dlg.closed.err_vpn_already_in_use.title",
        "tq.dlg.closed.err_vpn_already_in_use.message", {button_ok});
    add({{5, 30}}, "tq.dlg.closed.file_transfer_not_supported.title",
        "tq.dlg.closed.file_transfer_not_supported.message", {button_ok});
    add({{5, 20}}, "tq.dlg.closed.err_vpn_not_supported.title",
        "tq.dlg.closed.err_vpn_not_supported.message", {button_ok});
    add({{5, 27}}, "tq.dlg.closed.session_ended", "tq.dlg.closed.message_desk_rt_auto_disconnect",
        {button_ok, button_reconnect})
        .help_key = "tq.desk_rt_auto_disconnect.href";
    add({{5, 2}}, "tq.dlg.closed.session_ended", "tq.dlg.closed.message_unexpected",
        {button_ok, button_reconnect})
        .help_key = "tq.desk_rt_ipc_error.href";
    add({{1, 27}}, "tq.dlg.closed.session_ended", "tq.dlg.closed.message_unexpected",
        {button_ok, button_reconnect})
        .help_key = "tq.tqnet_overload.href";
    add({{5, 0}}, "tq.dlg.closed.session_ended", "tq.dlg.closed.message_unexpected",
        {button_ok, button_reconnect})
        .help_key = "tq.session_ended_unexpectedly.href";
    return r;
  }();
  return rows;
}

}  // namespace

const char* dialog_button_key(std::uint32_t kind) {
  switch (kind) {
    case button_ok:
      return "tq.dlg.ok";
    case button_cancel:
      return "tq.dlg.cancel";
    case button_retry:
      return "tq.dlg.retry";
    case button_reconnect:
      return "tq.dlg.closed.reconnect";
    case button_wake:
      return "tq.dlg.wake";
    case button_connect:
      return "tq.dlg.connect";
    case button_close:
      return "tq.dlg.open_sessions.close";
    case button_kill_session:
      return "tq.dlg.open_sessions.kill_session";
    case button_no:
      return "tq.dlg.session_queue.session_end.no";
    case button_yes:
      return "tq.dlg.session_queue.session_end.yes";
    default:
      return "";
  }
}

const char* dialog_layout_name(std::uint32_t type) {
  static constexpr std::array<const char*, 9> names = {
      "TQSessionRawTypeDialogsView",         "TQSessionRawTypeDialogsView",
      "TQSessionCommentDialogView",          "TQSessionPasswordDialogsView",
      "TQSessionRequestElevationDialogView", "TQSession2FADialogView",
      "TQSessionRemoteRestartView",          "TQSessionOpenSessionDialogView",
      "TQSessionSupportQueueDialogsView"};
  return type < names.size() ? names[type] : "";
}

std::optional<dialog_row_t> error_dialog_row(std::int32_t kind) {
  static const std::vector<error_entry_t> rows = {
      {1, "tq.dlg.closed.out_of_mem.title", "tq.dlg.closed.out_of_mem.message", {button_ok}, false},
      {2,
       "tq.dlg.closed.desk_access_denied.title",
       "tq.dlg.closed.desk_access_denied.message",
       {button_retry},
       false},
      {3, "tq.dlg.switch_sides.failed.title", "tq.dlg.switch_sides.failed.msg", {button_ok}, false},
      {4,
       "tq.dlg.closed.backend_fault.title",
       "tq.dlg.closed.backend_fault.message",
       {button_cancel},
       true},
      {5, "tq.dlg.elevation.failed.title", "tq.dlg.elevation.failed.msg", {button_ok}, false},
      {6, "tq.dlg.elevation.denied.title", "tq.dlg.elevation.denied.msg", {button_ok}, false},
      {7,
       "tq.dlg.elevation.incorrect_credentials.title",
       "tq.dlg.elevation.incorrect_credentials.msg",
       {button_ok},
       false},
      {8,
       "tq.dlg.closed.restart_fault.title",
       "tq.dlg.closed.restart_fault.message",
       {button_ok},
       false},
      {9,
       "tq.dlg.closed.restart_no_elevation.title",
       "tq.dlg.closed.restart_no_elevation.message",
       {button_ok, button_retry},
       false},
      {10,
       "tq.dlg.closed.restart_disallowed.title",
       "tq.dlg.closed.restart_disallowed.message",
       {button_ok},
       false},
      {12,
       "tq.dlg.elevation.wait_for_auth.title",
       "tq.dlg.elevation.wait_for_auth.msg",
       {button_cancel},
       true},
      {14, "tq.dlg.privacy_failed.title", "tq.dlg.privacy_failed.msg", {button_ok}, false},
      {15, "tq.dlg.privacy_denied.title", "tq.dlg.privacy_denied.msg", {button_ok}, false},
      {16,
       "tq.dlg.privacy_not_supported.title",
       "tq.dlg.privacy_not_supported.msg",
       {button_ok},
       false},
      {17,
       "tq.dlg.restart.incorrect_credentials.title",
       "tq.dlg.restart.incorrect_credentials.msg",
       {button_ok},
       false},
  };
  for (const error_entry_t& entry : rows) {
    if (entry.kind != kind) continue;
    dialog_row_t row = plain_row(entry.title, entry.message, entry.buttons);
    row.non_modal = entry.non_modal;
    row.type = dialog_plain;
    return row;
  }
  return std::nullopt;
}

std::optional<dialog_row_t> raw_type_dialog_row(std::int32_t raw_type) {
  dialog_row_t row;
  switch (raw_type) {
    case 1:
    case 2:
    case 3:
      row = plain_row("tq.dlg.connect.title", "tq.dlg.connect.msg", {button_cancel});
      row.progress = raw_type == 1;
      row.non_modal = true;
      return row;
    case 4:
      return plain_row("tq.dlg.deprecated.title", "tq.dlg.deprecated.message", {button_ok});
    case 5:
      row =
          plain_row("tq.dlg.wait_for_accept.title", "tq.dlg.wait_for_accept.msg", {button_cancel});
      row.non_modal = true;
      row.chat_button = true;
      return row;
    case 7:
      row = plain_row("tq.dlg.closed.restarting.title", "tq.dlg.closed.restarting.message",
                      {button_cancel});
      row.progress = true;
      row.non_modal = true;
      return row;
    case 8:
      row = plain_row("tq.dlg.wait_for_image.title", "tq.dlg.wait_for_image.msg", {button_cancel});
      row.non_modal = true;
      row.help_key = "tq.waiting_for_image_blackscreen.href";
      return row;
    case 9:
      return plain_row("tq.dlg.bandwidth_limit.title", "tq.dlg.bandwidth_limit.msg", {button_ok});
    default:
      return std::nullopt;
  }
}

dialog_row_t session_end_dialog_row(const result_t& result) {
  for (const end_entry_t& entry : end_rows()) {
    for (const result_match_t& match : entry.results) {
      if (match.category == result.category && match.code == result.code) return entry.row;
    }
  }
  dialog_row_t row = plain_row("tq.dlg.closed.title", "tq.dlg.closed.msg", {button_ok});
  row.message_takes_result = true;
  return row;
}

password_message_t password_dialog_message(std::uint32_t flags) {
  const bool user = (flags & 0x20u) != 0;
  const char* required =
      user ? "tq.dlg.passwd.msg.pwd_required.user" : "tq.dlg.passwd.msg.pwd_required.tq";
  if ((flags & 1u) == 0) return {required, ""};
  if ((flags & 0x0cu) == 0x0cu) return {required, "tq.dlg.passwd.msg.foreground"};
  return {user ? "tq.dlg.passwd.msg.pwd_or_confirm.user" : "tq.dlg.passwd.msg.pwd_or_confirm.tq",
          ""};
}

}  // namespace ui
