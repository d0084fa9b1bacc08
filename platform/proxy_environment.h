#pragma once
// The proxy settings of this machine in the shape the proxy finder reads
// (the fields of a system proxy dictionary). On Linux they come from the
// environment (http_proxy, https_proxy, all_proxy, no_proxy, in either
// case); proxy auto-configuration scripts cannot be evaluated here (there
// is no script engine), so a PAC URL is reported but never gives a proxy.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct proxy_settings_t {
  bool pac_enabled = false;
  std::string pac_url;
  bool socks_enabled = false;
  std::string socks_host;
  std::uint16_t socks_port = 0;
  bool https_enabled = false;
  std::string https_host;
  std::uint16_t https_port = 0;
  // An HTTP proxy is present when its host is not empty.
  std::string http_host;
  std::uint16_t http_port = 0;
};

class i_proxy_settings_source_t {
 public:
  virtual ~i_proxy_settings_source_t() = default;
  // The settings that apply to connections to `target_host`.
  virtual proxy_settings_t read(const std::string& target_host) = 0;
};

// "http://user@host:port/", "socks5h://host", "host:port": host and port
// (0 when none). False for an empty or unusable text.
bool parse_proxy_url(const std::string& text, std::string& scheme, std::string& host,
                     std::uint16_t& port);

// True when `host` is excluded by a no_proxy list ("*", "example.com",
// ".example.com", "10.0.0.1", comma separated).
bool no_proxy_matches(const std::string& list, const std::string& host);

// Settings from environment variables, looked up through `getenv` (the
// process environment unless a test passes its own).
class environment_proxy_source_t : public i_proxy_settings_source_t {
 public:
  using lookup_t = std::function<const char*(const char*)>;
  explicit environment_proxy_source_t(lookup_t lookup = nullptr);
  proxy_settings_t read(const std::string& target_host) override;

 private:
  std::string variable(const char* lower, const char* upper) const;
  lookup_t lookup_;
};

}  // namespace platform
