/*
 * Turns a drop target's URI into a folder and a name, giving up at the first thing that does not
 * fit. Raw bytes are checked first, then scheme and host; only then is the path decoded and cut
 * into components, so an escaped ".." is judged by what it decodes to.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard/direct_save.h"
#include "platform/text/text_codes.h"

namespace platform {
namespace {

constexpr std::size_t name_limit = 255;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_host(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

}  // namespace

std::optional<direct_save_place_t> parse_direct_save_uri(std::string_view uri,
                                                         std::string_view own_host) {
  if (uri.empty() || uri.size() > direct_save_uri_limit) return std::nullopt;
  for (const char c : uri) {
    const auto byte = static_cast<unsigned char>(c);
    // Spaces and control bytes are escaped by every sender that follows
    // the URI rules; one that does not is not trusted with the rest.
    if (byte <= 0x20 || byte == 0x7f) return std::nullopt;
    if (c == '?' || c == '#') return std::nullopt;
  }
  constexpr std::string_view scheme = "file://";
  if (uri.size() < scheme.size()) return std::nullopt;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (lower(uri[i]) != scheme[i]) return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  for (const char c : host) {
    if (!host_char(c)) return std::nullopt;
  }
  if (!host.empty() && !same_host(host, "localhost") &&
      (own_host.empty() || !same_host(host, own_host)))
    return std::nullopt;
  // Nothing below looks for an escaped "/" or NUL, so refusing them rests on this call.
  const std::optional<std::string> path = percent_decoded(rest.substr(slash), true);
  if (!path) return std::nullopt;
  // Every component named: no "//", no trailing "/", no "." or "..".
  std::size_t start = 1;
  std::size_t last = 0;
  // With `<=` a trailing "/" yields one more, empty component: "/tmp/a/" has 7 bytes, `start`
  // reaches 7 and the path is refused, as "/" alone is.
  while (start <= path->size()) {
    const std::size_t end = std::min(path->find('/', start), path->size());
    const std::string_view part = std::string_view(*path).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    last = start;
    start = end + 1;
  }
  direct_save_place_t place;
  place.name = path->substr(last);
  if (place.name.size() > name_limit) return std::nullopt;
  // For "/home/ann/a" `last` is 10 and the folder is the 9 bytes before the slash. For "/a" `last`
  // is 1 and that cut would be empty, so "/" is given instead.
  place.folder = last == 1 ? std::string("/") : path->substr(0, last - 1);
  return place;
}

}  // namespace platform
