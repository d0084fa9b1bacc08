/*
 * Converts between absolute paths and the text of a URI list. Reading cuts the text into lines and
 * drops those that do not name a local file, so one bad line does not cost the others; writing
 * escapes each path so that it stays on its line and reads back unchanged.
 */
#include "platform/clipboard/uri_list.h"

#include <optional>

#include "platform/text/text_codes.h"

namespace platform {

namespace {

std::optional<std::string> path_of(std::string_view line) {
  constexpr std::string_view scheme = "file:";
  if (line.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = line[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) {
      return std::nullopt;
    }
  }
  std::string_view rest = line.substr(scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  std::optional<std::string> path = percent_decoded(rest);
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::vector<std::string> parse_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moves on before the line is judged, so the `continue` below cannot loop on the same line.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Accepts a bare LF as well as CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (std::optional<std::string> path = path_of(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::string format_uri_list(const std::vector<std::string>& paths) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const std::string& path : paths) {
    if (path.empty() || path.front() != '/') continue;
    out += "file://";
    for (const char c : path) {
      // A plain char may be negative, and its shifted value would then index outside `digits`.
      // Byte 0xC3 gives 12 and 3, written "%C3".
      const auto byte = static_cast<unsigned char>(c);
      if (is_unreserved(byte)) {
        out += c;
      } else {
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace platform
