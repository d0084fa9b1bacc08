#include "protocol/session/session_features.h"

#include <array>

namespace app {
namespace {

constexpr std::array<const char*, 8> feature_names{"deskrt", "filebrowser", "clipboard",  "chat",
                                                   "audio",  "input",       "tcp_tunnel", "vpn"};

}  // namespace

base::string_t format_session_features(std::uint32_t features) {
  if (features == 0) return "invalid";
  base::string_t text;
  for (std::uint32_t bit = 0; bit < 32; ++bit) {
    if ((features & (1u << bit)) == 0) continue;
    if (bit < feature_names.size()) {
      text += feature_names[bit];
      text += ", ";
    } else {
      text += base::string_t::format("%u ", bit);
    }
  }
  std::uint32_t end = text.length();
  while (end > 0 && (text.at(end - 1) == ',' || text.at(end - 1) == ' ')) --end;
  return text.substr(0, end);
}

}  // namespace app
