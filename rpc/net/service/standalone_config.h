#pragma once
// The configuration of the standalone identity provider: its built-in
// defaults and three settings files of its own, "system.conf", "user.conf"
// and "service.conf" (owner-only, in an owner-only directory).

#include "base/strings/string.h"
#include "config/store/config_provider.h"

namespace quiver_impl {

// The 43 built-in lines, "key=value" each; a later duplicate wins. The CA
// bundle ("tq.tqnet.ca_certs") and the boot host ("tq.tqnet.boot_addrs")
// are empty: they come from the settings files.
const char* standalone_defaults();

class standalone_config_t {
 public:
  // `directory` is the framework's configuration directory; it is made (or
  // narrowed) to 0700.
  explicit standalone_config_t(const base::string_t& directory);

  config::config_provider_t& provider() { return provider_; }

 private:
  config::config_provider_t provider_;
};

}  // namespace quiver_impl
