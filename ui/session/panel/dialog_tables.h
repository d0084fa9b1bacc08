#pragma once
// What each session dialog shows: the buttons' kinds and texts, the layout
// of each dialog type, and the tables that turn error kinds, connection
// states and session results into texts, buttons and extras. Data only;
// the host builds from it.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/error/result.h"

namespace ui {

// The kinds of the session dialogs' buttons; a button's kind is what its
// handler receives.
enum dialog_button_t : std::uint32_t {
  button_ok = 0,
  button_cancel = 1,
  button_retry = 2,
  button_reconnect = 3,
  button_wake = 4,
  // Never a button: the error dialog's notice that memory ran out.
  notice_out_of_memory = 5,
  button_connect = 6,
  button_close = 10,
  button_kill_session = 11,
  button_no = 12,
  button_yes = 13,
  // Hides the right button; nothing after it is read.
  button_none = 14,
};

enum dialog_type_t : std::uint32_t {
  dialog_status = 0,
  dialog_plain = 1,
  dialog_comment = 2,
  dialog_password = 3,
  dialog_elevation = 4,
  dialog_two_factor = 5,
  dialog_remote_restart = 6,
  dialog_open_sessions = 7,
  dialog_support_queue = 8,
};

// The translation key of a button kind's title; empty for button_none and
// for kinds that are no button.
const char* dialog_button_key(std::uint32_t kind);
// The name of a dialog type's layout; empty outside the known types.
const char* dialog_layout_name(std::uint32_t type);

// One row of the error, connection-state or session-end tables.
struct dialog_row_t {
  const char* title_key = "";
  const char* message_key = "";
  // Empty: the layout's own buttons.
  std::vector<std::uint32_t> buttons;
  bool non_modal = false;
  bool progress = false;
  bool chat_button = false;
  // A key of the link table; empty for none.
  const char* help_key = "";
  std::uint32_t type = dialog_status;
  // The session-end row that turns into the comment dialog when comments
  // are asked for.
  bool comment = false;
  // The message is a format taking the result's name.
  bool message_takes_result = false;
  // A played file that cannot be shown: the window leaves the session.
  bool force_close = false;
  // Shown only while the two-factor feature is on; else empty texts.
  bool needs_two_factor = false;
};

// The row of an error kind (1-17); none for a kind without one.
std::optional<dialog_row_t> error_dialog_row(std::int32_t kind);
// The row of a connection state (1-9 but 6, which is the session end);
// none for other types.
std::optional<dialog_row_t> raw_type_dialog_row(std::int32_t raw_type);
// The first session-end row matching `result`; the last row takes any.
dialog_row_t session_end_dialog_row(const result_t& result);

// The message key(s) of the password dialog for the session's flags: the
// second is the remark on its own line, empty when there is none.
struct password_message_t {
  const char* key;
  const char* remark;
};
password_message_t password_dialog_message(std::uint32_t flags);

}  // namespace ui
