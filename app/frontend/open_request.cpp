#include "app/frontend/open_request.h"

#include <algorithm>
#include <cctype>

namespace app {

namespace {

constexpr std::size_t link_limit = 4096;

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_consonant_or_digit(char c) {
  if (c >= '0' && c <= '9') return true;
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower < 'a' || lower > 'z') return false;
  return lower != 'a' && lower != 'e' && lower != 'i' && lower != 'o' && lower != 'u';
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool is_support_request_id(std::string_view text) {
  return text.size() >= 6 && text.size() <= 8 &&
         std::all_of(text.begin(), text.end(), is_consonant_or_digit);
}

bool is_session_address(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == ':' ||
           c == '_';
  });
}

open_request_t parse_file(std::string_view path) {
  open_request_t request;
  if (path.empty() || path.find('\0') != std::string_view::npos) return request;
  if (ends_with(path, ".korvane")) {
    request.kind = open_kind_t::play_recording;
    request.path = path;
  } else if (ends_with(path, ".korvaneid")) {
    request.kind = open_kind_t::connection_file;
    request.path = path;
  }
  return request;
}

open_request_t parse_link(std::string_view link) {
  if (link.size() > link_limit) return {};
  const std::size_t colon = link.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  const std::string scheme = lower(link.substr(0, colon));
  std::string rest = percent_decoded(link.substr(colon + 1));
  if (scheme == "file") {
    // file:///path or file://localhost/path; another host is not a local file.
    if (rest.rfind("//", 0) == 0) {
      const std::size_t slash = rest.find('/', 2);
      if (slash == std::string::npos) return {};
      const std::string host = rest.substr(2, slash - 2);
      if (!host.empty() && host != "localhost") return {};
      rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/') return {};
    return parse_file(rest);
  }
  if (ends_with(scheme, "-assist")) {
    constexpr std::string_view accept = "//sq-accept/";
    if (rest.rfind(accept, 0) != 0) return {};
    const std::string id = rest.substr(accept.size());
    if (!is_support_request_id(id)) return {};
    open_request_t request;
    request.kind = open_kind_t::support_queue_accept;
    request.request_id = id;
    return request;
  }
  // Only the program's own scheme opens sessions, whatever else reaches it.
  if (scheme != connect_scheme) return {};
  if (rest.rfind("//", 0) == 0) rest.erase(0, 2);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (!is_session_address(rest)) return {};
  open_request_t request;
  request.kind = open_kind_t::session;
  request.address = rest;
  request.session_type = session_type_desktop;
  return request;
}

}  // namespace app
