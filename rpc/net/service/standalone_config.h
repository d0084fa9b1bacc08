#pragma once
// The configuration of the standalone identity provider: its built-in
// defaults and three settings files of its own, "system.conf", "user.conf"
// and "service.conf" (owner-only, in an owner-only directory).

#include <cstdint>

#include "base/strings/string.h"
#include "base/strings/version.h"
#include "config/store/config_provider.h"

namespace quiver_impl {

// The 43 built-in lines, "key=value" each; a later duplicate wins. The CA
// bundle ("tq.tqnet.ca_certs") and the boot host ("tq.tqnet.boot_addrs")
// are empty: they come from the settings files.
const char* standalone_defaults();

// The name the provider's connection manager announces: "quiver_tqnet/",
// the version's text, then the platform tag of `os_code` ("/macos" for 4;
// none for an unknown code).
base::string_t standalone_client_name(const base::version_t& version, std::int32_t os_code);

class standalone_config_t {
 public:
  // `directory` is the framework's configuration directory; it is made (or
  // narrowed) to 0700 and the three files in it to 0600.
  explicit standalone_config_t(const base::string_t& directory);

  config::config_provider_t& provider() { return provider_; }

 private:
  config::config_provider_t provider_;
};

}  // namespace quiver_impl
