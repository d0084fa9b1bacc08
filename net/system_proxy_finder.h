#pragma once
// Finds the HTTP and SOCKS proxies this machine is configured to use, so
// the relay connector can try the proxy connection methods without settings
// of its own. The settings come from a platform source (the environment on
// Linux). PAC scripts cannot be evaluated here: a configured PAC URL is
// logged and gives no proxy.

#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "net/framing/fiber_bound.h"
#include "net/packets/relay_server.h"
#include "platform/proxy_environment.h"

namespace tqnet {

// Fiber-bound: every call comes from fibers of the connection manager's
// scheduler thread, so nothing here needs a lock.
class system_proxy_finder_t : public fiber_bound_t {
 public:
  // The host whose connections the proxies are looked up for.
  static constexpr const char* target_host = "boot.korvane.net";

  // `source` (not owned) replaces the environment; tests pass one.
  explicit system_proxy_finder_t(platform::i_proxy_settings_source_t* source = nullptr);

  // True when a proxy was found, false when none is configured.
  bool search();
  bool is_complete();
  server_addr_t http_proxy();
  server_addr_t socks_proxy();
  // Replaces both entries when either differs; sets complete either way.
  bool store(const server_addr_t& http, const server_addr_t& socks);

 private:
  base::logger_t logger_;
  bool complete_ = true;
  server_addr_t http_proxy_;
  server_addr_t socks_proxy_;
  std::unique_ptr<platform::i_proxy_settings_source_t> own_source_;
  platform::i_proxy_settings_source_t* source_;
};

}  // namespace tqnet
