#pragma once
// Commands for a frontend without a window, one per line on standard input
// after the password line (only whoever started the process holds that
// descriptor):
//   key <number> down|up      a program key number pressed or released
//   pointer <x> <y> [bits]    the pointer moved, with the pointer packet's
//                             press/release bits (0x1 left down, 0x2 left up)
//   click <x> <y> [button]    a press and release of one button (1 left,
//                             2 middle, 3 right)
//   text <text>               text typed into the peer (UTF-8)
//   clipboard <text>          text put on the peer's clipboard
//   paste                     the files the peer copied last, pasted into
//                             a fresh folder below the incoming folder
//   chat <text>               a chat line to the peer
//   code <digits>             the two-factor code the peer asks for
//   restart [normal|safe]     a restart of the peer's machine; the session
//                             reconnects once the peer is back
//   tunnels fwd|bwd [rules]   the peer's forward or backward TCP tunnel
//                             rules ("port@host:port,...", none: no rules),
//                             saved and applied to the running session
//   vpn start|stop            the VPN to the peer, with the addresses the
//                             settings for that peer give
//   sysinfo                   the peer's system information, printed as
//                             one "sysinfo ..." line when it answers
//   wol add <id>              a client id asked into this machine's
//                             Wake-on-LAN group (needs no session)
//   account login <name> <password>
//                             signs the user in through the service (the
//                             rest of the line is the password)
//   account logout            signs the user out
//   message show|accept|decline <channel>
//                             what the user did with the channel's in-app
//                             message, as the tile view reports it (needs
//                             no session)
// and the file manager's (list, cd, mkdir, rename, get, put, delete,
// decide, cancel), which the outgoing session's frontend reads itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct frontend_command_t {
  enum kind_t {
    key,
    pointer,
    click,
    clipboard,
    chat,
    restart,
    code,
    type_text,
    tunnels,
    vpn,
    paste,
    wol_add,
    account_login,
    account_logout,
    message_action,
    sysinfo
  };
  kind_t kind = key;
  std::uint16_t key_number = 0;
  bool key_up = false;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  // The press/release bits; a click's press bit, its release the next one up.
  std::uint32_t buttons = 0;
  // A restart's mode: 1 normal, 2 safe.
  std::uint32_t restart_mode = 1;
  // Tunnel rules: the forward set, else the backward one; the VPN: start,
  // else stop.
  bool forward = true;
  std::string text;
  // The client id of a Wake-on-LAN group change.
  std::uint32_t client_id = 0;
  // A sign-in's account name; its password is `text`.
  std::string account_name;
  // A message action: the event (0 show, 1 accept, 2 decline) and channel.
  std::uint8_t event = 0;
  std::uint32_t channel = 0;
};

// The command of one line (no line end); none with `error` set when the
// line is not a command.
std::optional<frontend_command_t> parse_frontend_command(std::string_view line, std::string& error);

// Cuts bytes into lines of at most `max_line` bytes; a longer line is
// dropped whole and reported once.
class command_lines_t {
 public:
  static constexpr std::size_t max_line = 4096;

  command_lines_t(std::function<void(std::string_view)> on_line, std::function<void()> on_too_long)
      : on_line_(std::move(on_line)), on_too_long_(std::move(on_too_long)) {}
  void feed(std::string_view bytes);

 private:
  std::function<void(std::string_view)> on_line_;
  std::function<void()> on_too_long_;
  std::string line_;
  bool dropping_ = false;
};

}  // namespace app
