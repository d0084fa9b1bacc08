#include "session/outgoing/frontend/frontend_command_table.h"

#include <algorithm>
#include <functional>

#include "app/client/account_client.h"
#include "app/client/wol_group_sync.h"
#include "app/frontend/frontend.h"
#include "platform/clipboard/clipboard.h"
#include "protocol/records/permission.h"
#include "session/outgoing/frontend/event_lines.h"
#include "session/outgoing/frontend/headless_session.h"
#include "session/outgoing/session_actions.h"

namespace app {

namespace {

using context_t = frontend_command_context_t;
using command_t = frontend_command_t;

// The peer's text on one event line: control bytes become '?', and at
// most 200 bytes are kept.
std::string event_text(const base::string_t& text) {
  std::string out(text.c_str(), std::min<std::size_t>(text.length(), 200));
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

// Prints the peer's system information as one line when it comes.
class sysinfo_report_t final : public i_system_information_listener_t {
 public:
  explicit sysinfo_report_t(std::function<void(const std::string&)> report)
      : report_(std::move(report)) {}
  void on_system_information(const base::system_info_t& record) override {
    report_("sysinfo host=" + event_text(record.host_name) + " os=" + event_text(record.os) +
            " cards=" + std::to_string(record.interfaces.size()) +
            " cpus=" + std::to_string(record.processors.size()));
  }
  void on_system_information_aborted() override { report_("sysinfo none"); }

 private:
  std::function<void(const std::string&)> report_;
};

base::string_t utf8_text(const command_t& command) {
  return base::string_t(base::string_t::utf8, command.text.data(),
                        static_cast<std::int64_t>(command.text.size()));
}

// A code answers the logon, before the session runs.
bool run_code(context_t& context, outgoing_session_t*, const command_t& command,
              std::string& error) {
  for (const std::unique_ptr<headless_session_t>& item : context.sessions) {
    if (item->session().auth().step() == session_auth_t::step_two_factor) {
      item->session().two_factor_code_entered(base::string_t(command.text.c_str()));
      return true;
    }
  }
  error = "no session asks for a code";
  return false;
}

// The account belongs to the user, not to a session.
bool run_account_login(context_t& context, outgoing_session_t*, const command_t& command,
                       std::string& error) {
  account_client_t* accounts = context.frontend.account_client();
  if (accounts == nullptr) {
    error = "no account client";
    return false;
  }
  base::string_t password(command.text.c_str());
  accounts->login(context.account_listener_id, base::string_t(command.account_name.c_str()),
                  password, base::string_t(), base::string_t(), base::string_t());
  password.wipe();
  return true;
}

bool run_account_logout(context_t& context, outgoing_session_t*, const command_t&,
                        std::string& error) {
  account_client_t* accounts = context.frontend.account_client();
  if (accounts == nullptr) {
    error = "no account client";
    return false;
  }
  accounts->logout();
  return true;
}

// The group belongs to this machine, not to a session.
bool run_wol_add(context_t& context, outgoing_session_t*, const command_t& command,
                 std::string& error) {
  wol_group_sync_t& group = context.frontend.wol_group_sync();
  if (!group.is_connected()) {
    error = "no link to the service";
  } else if (group.contains(command.client_id)) {
    error = "the Wake-on-LAN group holds that id already";
  } else if (!group.add_entry(command.client_id)) {
    error = "the Wake-on-LAN group does not read, or the service did not take it";
  } else {
    return true;
  }
  return false;
}

bool run_message_action(context_t& context, outgoing_session_t*, const command_t& command,
                        std::string& error) {
  message_system_t& messages = context.frontend.message_system();
  app_message_t message;
  if (!messages.get_message(command.channel, message)) {
    error = "no message on that channel";
    return false;
  }
  // As the tile view does: an accept closes a message whose display flag
  // bit 0 says so, a decline always.
  messages.report_user_action(command.event, message);
  if ((command.event == 1 && (message.display_flags & 1) != 0) || command.event == 2) {
    messages.suspend_message(message);
  }
  return true;
}

bool run_key(context_t&, outgoing_session_t* session, const command_t& command,
             std::string& error) {
  key_event_t event;
  event.kind = key_event_t::op_key;
  event.key = command.key_number;
  if (command.key_up) event.flags = key_event_t::flag_key_up;
  if (session->key_event(event, true)) return true;
  error = "the key was not sent";
  return false;
}

bool run_pointer(context_t&, outgoing_session_t* session, const command_t& command, std::string&) {
  session->pointer_event(command.buttons, command.x, command.y, 0);
  return true;
}

bool run_click(context_t&, outgoing_session_t* session, const command_t& command, std::string&) {
  session->pointer_event(command.buttons, command.x, command.y, 0);
  session->pointer_event(command.buttons << 1, command.x, command.y, 0);
  return true;
}

bool run_chat(context_t&, outgoing_session_t* session, const command_t& command, std::string&) {
  // Through the session's chat, as a typed line goes: it is shown and
  // logged beside the peer's lines.
  if (chat_session_t* chat = session->chat()) {
    chat->send_message(utf8_text(command));
  } else {
    session->send_chat_message(utf8_text(command));
  }
  return true;
}

bool run_type_text(context_t&, outgoing_session_t* session, const command_t& command,
                   std::string& error) {
  if (session->text_input(utf8_text(command))) return true;
  error = "the text was not sent";
  return false;
}

bool run_restart(context_t&, outgoing_session_t* session, const command_t& command,
                 std::string& error) {
  // Asked for whatever the peer announces: its service decides.
  session_actions_t* actions = session->session_actions();
  if (actions == nullptr || session->accepted()) {
    error = "the peer cannot be restarted from this session";
    return false;
  }
  actions->request_remote_restart(command.restart_mode);
  return true;
}

bool run_tunnels(context_t&, outgoing_session_t* session, const command_t& command,
                 std::string& error) {
  return session->set_tunnel_rules(command.forward, command.text, error);
}

bool run_vpn(context_t&, outgoing_session_t* session, const command_t& command,
             std::string& error) {
  // The services decide whether the VPN runs; the peer's grant and what
  // it refuses come back as the VPN's state.
  session_actions_t* actions = session->session_actions();
  if (actions == nullptr) {
    error = "the session has no VPN";
    return false;
  }
  if (command.forward) {
    actions->start_vpn();
  } else {
    actions->stop_vpn();
  }
  return true;
}

bool run_block_input(context_t&, outgoing_session_t* session, const command_t& command,
                     std::string& error) {
  // As the session menu's item, which is grey unless the peer allows and
  // supports the block.
  session_actions_t* actions = session->session_actions();
  const permission_state_t word = session->permission_state(permission_block_input);
  if (actions == nullptr || !word.is_supported()) {
    error = "the peer cannot block its input";
    return false;
  }
  if (!word.is_allowed()) {
    error = "the peer does not allow blocking its input";
    return false;
  }
  actions->set_block_input(command.forward);
  return true;
}

bool run_whiteboard_tool(context_t&, outgoing_session_t* session, const command_t& command,
                         std::string&) {
  // As the whiteboard palette sends its choice.
  session->set_whiteboard_tool(command.tool);
  return true;
}

bool run_whiteboard_colour(context_t&, outgoing_session_t* session, const command_t& command,
                           std::string&) {
  session->set_whiteboard_colour(command.colour);
  return true;
}

bool run_sysinfo(context_t& context, outgoing_session_t* session, const command_t&,
                 std::string& error) {
  session_actions_t* actions = session->session_actions();
  event_lines_t& events = context.events;
  auto report = std::make_shared<sysinfo_report_t>(
      [&events](const std::string& line) { events.report("%s", line.c_str()); });
  if (actions != nullptr && actions->request_system_information(report)) return true;
  error = "the peer serves no system information";
  return false;
}

bool run_paste(context_t& context, outgoing_session_t* session, const command_t&,
               std::string& error) {
  if (!session->paste_clipboard_files()) {
    error = "the peer offers no clipboard files";
    return false;
  }
  context.events.report("clipboard files pasting");
  return true;
}

bool run_clipboard(context_t& context, outgoing_session_t*, const command_t& command,
                   std::string& error) {
  // Copied here as a user would copy: the monitor sees the change and the
  // session's clipboard channel sends it.
  platform::clipboard_contents_t contents;
  contents.text = command.text;
  if (context.clipboard != nullptr && context.clipboard->write(contents)) return true;
  error = "the clipboard took no text";
  return false;
}

constexpr frontend_command_entry_t table[] = {
    {command_t::key, "key", true, run_key},
    {command_t::pointer, "pointer", true, run_pointer},
    {command_t::click, "click", true, run_click},
    {command_t::clipboard, "clipboard", true, run_clipboard},
    {command_t::chat, "chat", true, run_chat},
    {command_t::restart, "restart", true, run_restart},
    {command_t::code, "code", false, run_code},
    {command_t::type_text, "text", true, run_type_text},
    {command_t::tunnels, "tunnels", true, run_tunnels},
    {command_t::vpn, "vpn", true, run_vpn},
    {command_t::paste, "paste", true, run_paste},
    {command_t::wol_add, "wol add", false, run_wol_add},
    {command_t::account_login, "account login", false, run_account_login},
    {command_t::account_logout, "account logout", false, run_account_logout},
    {command_t::message_action, "message", false, run_message_action},
    {command_t::block_input, "block", true, run_block_input},
    {command_t::whiteboard_tool, "whiteboard tool", true, run_whiteboard_tool},
    {command_t::whiteboard_colour, "whiteboard colour", true, run_whiteboard_colour},
    {command_t::sysinfo, "sysinfo", true, run_sysinfo},
};

}  // namespace

std::span<const frontend_command_entry_t> frontend_command_table_t::entries() { return table; }

bool frontend_command_table_t::run(const frontend_command_t& command, std::string& error) {
  const std::size_t at = static_cast<std::size_t>(command.kind);
  if (at >= std::size(table)) {
    error = "unknown command";
    return false;
  }
  const frontend_command_entry_t& entry = table[at];
  outgoing_session_t* session = nullptr;
  if (entry.needs_session) {
    if (context_.sessions.empty() || !context_.sessions.front()->session().running()) {
      error = "no running session";
      return false;
    }
    session = &context_.sessions.front()->session();
  }
  return entry.handle(context_, session, command, error);
}

}  // namespace app
