#include "net/system_proxy_finder.h"

namespace tqnet {

namespace {
server_addr_t entry(const char* kind, const std::string& host, std::uint16_t port) {
  server_addr_t address;
  address.kind = kind;
  address.host =
      base::string_t(base::string_t::utf8, host.data(), static_cast<int64_t>(host.size()));
  address.port = port;
  return address;
}
}  // namespace

system_proxy_finder_t::system_proxy_finder_t(platform::i_proxy_settings_source_t* source)
    : fiber_bound_t(false), logger_("proxy_finder"), source_(source) {
  if (!source_) {
    own_source_ = std::make_unique<platform::environment_proxy_source_t>();
    source_ = own_source_.get();
  }
}

bool system_proxy_finder_t::search() {
  const platform::proxy_settings_t settings = source_->read(target_host);
  http_proxy_ = server_addr_t();
  socks_proxy_ = server_addr_t();
  complete_ = true;
  if (settings.pac_enabled) {
    // No script engine here: there is no PAC result to wait for.
    logger_.info("proxy auto-configuration %s cannot be evaluated", settings.pac_url.c_str());
    return false;
  }
  if (settings.socks_enabled)
    socks_proxy_ =
        entry("socks", settings.socks_host, settings.socks_port ? settings.socks_port : 1080);
  if (settings.https_enabled)
    http_proxy_ =
        entry("http", settings.https_host, settings.https_port ? settings.https_port : 8080);
  else if (!settings.http_host.empty())
    http_proxy_ = entry("http", settings.http_host, settings.http_port ? settings.http_port : 8080);
  return !http_proxy_.host.empty() || settings.socks_enabled;
}

bool system_proxy_finder_t::is_complete() { return complete_; }

server_addr_t system_proxy_finder_t::http_proxy() { return http_proxy_; }

server_addr_t system_proxy_finder_t::socks_proxy() { return socks_proxy_; }

bool system_proxy_finder_t::store(const server_addr_t& http, const server_addr_t& socks) {
  complete_ = true;
  if (!server_addr_t::differs(http_proxy_, http) && !server_addr_t::differs(socks_proxy_, socks)) {
    logger_.debug("proxy entries unchanged");
    return false;
  }
  logger_.info("proxies: http %s, socks %s", http.to_string().c_str(), socks.to_string().c_str());
  http_proxy_ = http;
  socks_proxy_ = socks;
  return true;
}

}  // namespace tqnet
