#pragma once
// A one-shot link to a named relay other than this client's own, for
// virtual connections to a peer registered there. Its actor connects once
// through a relay connector of its own (only that relay's addresses, the
// main link's connection method first), takes the relay's name, the
// public address and the version from the accept reply, opens the punch
// listeners at once and serves virtual connections until the link ends.
// It never reconnects: once its link ends (or its connect failed) it is
// closed for good and the manager makes a new one on the next request.

#include <functional>
#include <memory>

#include "base/logging/logger.h"
#include "base/strings/string.h"
#include "config/store/config_provider.h"
#include "net/packets/relay_group.h"
#include "net/system_proxy_finder.h"
#include "relay/link/relay_connector.h"
#include "relay/vconn/vconn_conn.h"

namespace tqnet {

class relay_server_conn_t : public vconn_conn_t {
 public:
  // The name of the method the main relay link uses now; may be empty.
  using method_name_fn_t = std::function<base::string_t()>;

  // On a fiber. `finder` may be null.
  relay_server_conn_t(vconn_routing_t* manager, i_punch_listening_t* listening,
                      config::config_provider_t* config, const tls_context_ref_t& context,
                      const relay_group_t& group, const base::string_t& custom_client_id,
                      const base::string_t& client_source, system_proxy_finder_t* finder,
                      method_name_fn_t method_name);
  ~relay_server_conn_t() override;

  void start() override;
  const relay_group_t& relay_group() const { return group_; }
  relay_connector_t& connector() { return *connector_; }

 private:
  void run();

  base::logger_t logger_;
  std::unique_ptr<relay_connector_t> connector_;
  config::config_provider_t* config_;
  relay_group_t group_;
  method_name_fn_t method_name_;
};

using relay_server_conn_ref_t = base::auto_acquire_t<relay_server_conn_t>;

}  // namespace tqnet
