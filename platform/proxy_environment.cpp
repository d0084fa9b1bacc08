#include "platform/proxy_environment.h"

#include <cstdlib>

#include "platform/trim.h"

namespace platform {

namespace {

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trim(const std::string& text) { return std::string(trim_blanks(text)); }

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool parse_proxy_url(const std::string& input, std::string& scheme, std::string& host,
                     std::uint16_t& port) {
  std::string text = trim(input);
  scheme.clear();
  host.clear();
  port = 0;
  const std::size_t colon_slashes = text.find("://");
  if (colon_slashes != std::string::npos) {
    scheme = lower(text.substr(0, colon_slashes));
    text = text.substr(colon_slashes + 3);
  }
  text = text.substr(0, text.find('/'));
  const std::size_t at = text.rfind('@');
  if (at != std::string::npos) text = text.substr(at + 1);  // credentials are not ours to use
  std::string port_text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return false;
    host = text.substr(1, close - 1);
    if (close + 1 < text.size() && text[close + 1] == ':') port_text = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) port_text = text.substr(colon + 1);
  }
  if (host.empty()) return false;
  if (!port_text.empty()) {
    if (port_text.size() > 5) return false;
    unsigned long value = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
  }
  return true;
}

bool no_proxy_matches(const std::string& list, const std::string& host_input) {
  const std::string host = lower(host_input);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    std::string entry = lower(trim(list.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry[0] == '*') entry = entry.substr(1);
    if (entry[0] == '.') {
      if (ends_with(host, entry) || host == entry.substr(1)) return true;
    } else if (host == entry || ends_with(host, "." + entry)) {
      return true;
    }
  }
  return false;
}

environment_proxy_source_t::environment_proxy_source_t(lookup_t lookup)
    : lookup_(lookup ? std::move(lookup)
                     : lookup_t([](const char* name) { return std::getenv(name); })) {}

std::string environment_proxy_source_t::variable(const char* lower_name,
                                                 const char* upper_name) const {
  const char* value = lookup_(lower_name);
  if (!value || !*value) value = lookup_(upper_name);
  return value ? value : "";
}

proxy_settings_t environment_proxy_source_t::read(const std::string& target_host) {
  proxy_settings_t settings;
  if (no_proxy_matches(variable("no_proxy", "NO_PROXY"), target_host)) return settings;
  std::string scheme, host;
  std::uint16_t port = 0;
  if (parse_proxy_url(variable("https_proxy", "HTTPS_PROXY"), scheme, host, port) &&
      scheme.rfind("socks", 0) != 0) {
    settings.https_enabled = true;
    settings.https_host = host;
    settings.https_port = port;
  }
  if (parse_proxy_url(variable("http_proxy", "HTTP_PROXY"), scheme, host, port) &&
      scheme.rfind("socks", 0) != 0) {
    settings.http_host = host;
    settings.http_port = port;
  }
  if (parse_proxy_url(variable("all_proxy", "ALL_PROXY"), scheme, host, port)) {
    if (scheme.rfind("socks", 0) == 0) {
      settings.socks_enabled = true;
      settings.socks_host = host;
      settings.socks_port = port;
    } else if (settings.http_host.empty() && !settings.https_enabled) {
      settings.http_host = host;
      settings.http_port = port;
    }
  }
  return settings;
}

}  // namespace platform
