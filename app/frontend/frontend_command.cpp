#include "app/frontend/frontend_command.h"

#include <charconv>

namespace app {

namespace {

std::string_view next_word(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  const std::size_t end = rest.find(' ');
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return word;
}

bool to_number(std::string_view word, std::uint32_t limit, std::uint32_t& value) {
  if (word.empty()) return false;
  const auto [end, failure] = std::from_chars(word.data(), word.data() + word.size(), value);
  return failure == std::errc() && end == word.data() + word.size() && value <= limit;
}

}  // namespace

std::optional<frontend_command_t> parse_frontend_command(std::string_view line,
                                                         std::string& error) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string_view rest = line;
  const std::string_view name = next_word(rest);
  frontend_command_t command;
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t c = 0;
  if (name == "key") {
    command.kind = frontend_command_t::key;
    const std::string_view number = next_word(rest);
    const std::string_view state = next_word(rest);
    if (!to_number(number, 0xffff, a) || (state != "down" && state != "up") ||
        !next_word(rest).empty()) {
      error = "usage: key <number> down|up";
      return std::nullopt;
    }
    command.key_number = static_cast<std::uint16_t>(a);
    command.key_up = state == "up";
    return command;
  }
  if (name == "pointer" || name == "click") {
    const bool click = name == "click";
    command.kind = click ? frontend_command_t::click : frontend_command_t::pointer;
    const std::string_view x = next_word(rest);
    const std::string_view y = next_word(rest);
    const std::string_view extra = next_word(rest);
    const bool extra_ok =
        extra.empty() ? (c = click ? 1 : 0, true) : to_number(extra, click ? 3 : 0xffffffffu, c);
    if (!to_number(x, 0xffff, a) || !to_number(y, 0xffff, b) || !extra_ok || (click && c == 0) ||
        !next_word(rest).empty()) {
      error = click ? "usage: click <x> <y> [button 1-3]" : "usage: pointer <x> <y> [bits]";
      return std::nullopt;
    }
    command.x = static_cast<std::uint16_t>(a);
    command.y = static_cast<std::uint16_t>(b);
    // The pointer packet's press bits: left, middle, right.
    constexpr std::uint32_t pressed[] = {0, 0x1, 0x10, 0x4};
    command.buttons = click ? pressed[c] : c;
    return command;
  }
  if (name == "clipboard" || name == "chat" || name == "text") {
    command.kind = name == "chat"   ? frontend_command_t::chat
                   : name == "text" ? frontend_command_t::type_text
                                    : frontend_command_t::clipboard;
    if (!rest.empty()) rest.remove_prefix(1);
    if (rest.empty()) {
      error = "usage: " + std::string(name) + " <text>";
      return std::nullopt;
    }
    command.text = std::string(rest);
    return command;
  }
  if (name == "paste" || name == "sysinfo") {
    command.kind = name == "paste" ? frontend_command_t::paste : frontend_command_t::sysinfo;
    if (!next_word(rest).empty()) {
      error = "usage: " + std::string(name);
      return std::nullopt;
    }
    return command;
  }
  if (name == "code") {
    command.kind = frontend_command_t::code;
    const std::string_view digits = next_word(rest);
    const bool only_digits = !digits.empty() && digits.size() <= 16 &&
                             digits.find_first_not_of("0123456789") == std::string_view::npos;
    if (!only_digits || !next_word(rest).empty()) {
      error = "usage: code <digits>";
      return std::nullopt;
    }
    command.text = std::string(digits);
    return command;
  }
  if (name == "restart") {
    command.kind = frontend_command_t::restart;
    const std::string_view mode = next_word(rest);
    if ((!mode.empty() && mode != "normal" && mode != "safe") || !next_word(rest).empty()) {
      error = "usage: restart [normal|safe]";
      return std::nullopt;
    }
    command.restart_mode = mode == "safe" ? 2 : 1;
    return command;
  }
  if (name == "tunnels") {
    command.kind = frontend_command_t::tunnels;
    const std::string_view direction = next_word(rest);
    const std::string_view rules = next_word(rest);
    if ((direction != "fwd" && direction != "bwd") || !next_word(rest).empty()) {
      error = "usage: tunnels fwd|bwd [port@host:port,...]";
      return std::nullopt;
    }
    command.forward = direction == "fwd";
    command.text = std::string(rules);
    return command;
  }
  if (name == "vpn") {
    command.kind = frontend_command_t::vpn;
    const std::string_view what = next_word(rest);
    if ((what != "start" && what != "stop") || !next_word(rest).empty()) {
      error = "usage: vpn start|stop";
      return std::nullopt;
    }
    command.forward = what == "start";
    return command;
  }
  if (name == "wol") {
    command.kind = frontend_command_t::wol_add;
    const std::string_view what = next_word(rest);
    if (what != "add" || !to_number(next_word(rest), 0xffffffffu, command.client_id) ||
        command.client_id == 0 || !next_word(rest).empty()) {
      error = "usage: wol add <client id>";
      return std::nullopt;
    }
    return command;
  }
  if (name == "account") {
    const std::string_view what = next_word(rest);
    if (what == "logout" && next_word(rest).empty()) {
      command.kind = frontend_command_t::account_logout;
      return command;
    }
    const std::string_view account = what == "login" ? next_word(rest) : std::string_view();
    // The password is the rest of the line as typed; it is never echoed.
    const std::string_view password = rest.empty() ? rest : rest.substr(1);
    if (account.empty() || password.empty()) {
      error = "usage: account login <name> <password> | account logout";
      return std::nullopt;
    }
    command.kind = frontend_command_t::account_login;
    command.account_name = std::string(account);
    command.text = std::string(password);
    return command;
  }
  if (name == "message") {
    command.kind = frontend_command_t::message_action;
    const std::string_view what = next_word(rest);
    const char* const events[] = {"show", "accept", "decline"};
    bool known = false;
    for (std::uint8_t i = 0; i < 3; ++i) {
      if (what == events[i]) {
        command.event = i;
        known = true;
      }
    }
    if (!known || !to_number(next_word(rest), 0xffffffffu, command.channel) ||
        !next_word(rest).empty()) {
      error = "usage: message show|accept|decline <channel>";
      return std::nullopt;
    }
    return command;
  }
  error = name.empty() ? "empty command" : "unknown command \"" + std::string(name) + "\"";
  return std::nullopt;
}

void command_lines_t::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    if (!dropping_) {
      if (line_.size() + part.size() > max_line) {
        dropping_ = true;
        line_.clear();
        on_too_long_();
      } else {
        line_.append(part);
      }
    }
    if (end == std::string_view::npos) return;
    if (!dropping_) on_line_(line_);
    line_.clear();
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
}

}  // namespace app
