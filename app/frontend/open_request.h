#pragma once
// What a link or a file handed to the frontend asks for. Nothing here
// connects: a session request goes to the window, which asks the user,
// naming the address and the kind of session; a support-queue link starts
// only the support-queue mode, and only for a request id of the program's
// form. Anything else is ignored.

#include <string>
#include <string_view>

namespace app {

enum class open_kind_t {
  none,                  // ignored
  session,               // address and session type: ask, then connect
  support_queue_accept,  // start "--session-queue accept <id>"
  play_recording,        // a session recording (".korvane")
  connection_file,       // a connection file (".korvaneid"), read by the window
};

// Session types of the connection files and links.
inline constexpr int session_type_desktop = 125;
inline constexpr int session_type_files = 10;
inline constexpr int session_type_tunnel = 200;

struct open_request_t {
  open_kind_t kind = open_kind_t::none;
  std::string address;
  int session_type = 0;
  std::string path;        // recordings and connection files
  std::string request_id;  // support-queue accept

  bool operator==(const open_request_t&) const = default;
};

// The link schemes the program declares for itself.
inline constexpr std::string_view connect_scheme = "korvane";
inline constexpr std::string_view assist_scheme = "korvane-assist";

// "file:" links are files (local ones: no host or "localhost"); a scheme
// ending in "-assist" carries "//sq-accept/<id>"; the program's own scheme
// an address (a desktop session); any other scheme is ignored. Percent
// escapes are removed first; a link longer than 4 KiB is ignored.
open_request_t parse_link(std::string_view link);
open_request_t parse_file(std::string_view path);

// Six to eight digits or ASCII consonant letters of either case.
bool is_support_request_id(std::string_view text);
// Digits, ASCII letters, ".", "-", ":" and "_" only, at most 253
// characters: what an id, alias or host and port can be.
bool is_session_address(std::string_view text);
// `text` with every "%XX" of two hex digits replaced by its byte; other
// "%" signs stay.
std::string percent_decoded(std::string_view text);

}  // namespace app
