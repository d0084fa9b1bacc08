#include "protocol/records/session_type.h"

namespace app {

base::string_t session_type_text(std::uint32_t type) {
  if (type == 0) return "invalid";
  static const char* const names[8] = {"deskrt", "filebrowser", "clipboard",  "chat",
                                       "audio",  "input",       "tcp_tunnel", "vpn"};
  base::string_t text;
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    if ((type & (1u << bit)) == 0) continue;
    if (bit < 8) {
      text += names[bit];
      text += ", ";
    } else {
      text += base::string_t::format("%u ", bit);
    }
  }
  std::uint32_t end = text.length();
  while (end != 0 && (text.at(end - 1) == ',' || text.at(end - 1) == ' ')) --end;
  return text.substr(0, end);
}

}  // namespace app
