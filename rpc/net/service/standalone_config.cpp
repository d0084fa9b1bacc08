#include "rpc/net/service/standalone_config.h"

#include <sys/stat.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "base/files/path.h"
#include "config/store/file_layer.h"
#include "config/store/text_layer.h"

namespace quiver_impl {

const char* standalone_defaults() {
  return "tq.features.wox=false\n"
         "tq.features.register_alias=false\n"
         "tq.tqnet.relay.state=0\n"
         "tq.tqnet.relay.type=0\n"
         "tq.tqnet.relay.fatal_result=0.0\n"
         "tq.tqnet.alias=\n"
         "tq.tqnet.id=0\n"
         "tq.tqnet.cur_version=0\n"
         "tq.tqnet.network_id=\n"
         "tq.tqnet.network_hash=\n"
         "tq.tqnet.client_stats_hash=\n"
         "tq.tqnet.register.add_to_namespace=false\n"
         "tq.tqnet.register.namespace_id=0\n"
         "tq.tqnet.register.add_to_roster=false\n"
         "tq.tqnet.register.roster_id=0\n"
         "tq.tqnet.register.roster_tags=\n"
         "tq.tqnet.id=0\n"
         "tq.tqnet.cli_ciphers=DEFAULT:!RC4\n"
         "tq.tqnet.svr_ciphers=DEFAULT:!RC4\n"
         "tq.tqnet.listen_port=0\n"
         "tq.tqnet.listen_socket=2\n"
         "tq.tqnet.pkey=\n"
         "tq.tqnet.cert=\n"
         "tq.tqnet.fpr=\n"
         "tq.tqnet.ca_certs=\n"
         "tq.tqnet.register.add_to_namespace=false\n"
         "tq.tqnet.last_relay=\n"
         "tq.tqnet.boot_addrs=\n"
         "tq.tqnet.conn_methods=connect:443;connect:80;socks:443;direct:443;direct:80;direct:6568\n"
         "tq.tqnet.proxy.mode=1\n"
         "tq.tqnet.proxy.type=0\n"
         "tq.tqnet.proxy.addr=\n"
         "tq.tqnet.proxy.port=0\n"
         "tq.tqnet.proxy.mandatory=false\n"
         "tq.tqnet.proxy.max_search_delay=100\n"
         "tq.tqnet.proxy.auth=false\n"
         "tq.tqnet.proxy.auto_auth=true\n"
         "tq.tqnet.proxy.user=\n"
         "tq.tqnet.last_relay=\n"
         "tq.tqnet.proxy.pass_plain=\n"
         "tq.tqnet.proxy.pass=\n"
         "tq.tqnet.proxy.pass_plain=\n"
         "tq.tqnet.proxy.min_search_interval=60000";
}

base::string_t standalone_client_name(const base::version_t& version, std::int32_t os_code) {
  static const char* const tags[] = {"/unknown", "/windows", "/linux",   "/freebsd",
                                     "/macos",   "/ios",     "/android", "/atvos"};
  base::string_t name = "quiver_tqnet/";
  name += version.to_string();
  if (os_code >= 0 && os_code < static_cast<std::int32_t>(std::size(tags))) name += tags[os_code];
  return name;
}

standalone_config_t::standalone_config_t(const base::string_t& directory) {
  base::path_t dir(directory);
  (void)dir.create_directories();
  // The files may hold keys and proxy passwords.
  (void)::chmod(directory.c_str(), 0700);
  const char* defaults = standalone_defaults();
  provider_.add_layer(1, std::make_unique<config::config_text_layer_t>(
                             defaults, static_cast<std::uint32_t>(std::strlen(defaults))));
  const struct {
    std::int32_t location;
    const char* name;
  } files[] = {{6, "system.conf"}, {7, "user.conf"}, {8, "service.conf"}};
  for (const auto& f : files) {
    const base::string_t path = directory + "/" + f.name;
    // A file made before (by hand, or under a wider umask) is narrowed too.
    (void)::chmod(path.c_str(), 0600);
    provider_.add_layer(f.location, std::make_unique<config::config_file_layer_t>(path, false));
  }
}

}  // namespace quiver_impl
