#pragma once
// What the service's main fiber builds before it serves, part by part in
// the order each needs the one before. Each part takes its objects down in
// the reverse order; the main fiber says when.

#include <cstdint>
#include <memory>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_socket.h"
#include "base/logging/logger.h"
#include "base/process/process.h"
#include "base/strings/string.h"
#include "relay/socket/nyx_socket.h"

namespace config {
class config_provider_t;
}
namespace tqnet {
class connection_mgr_t;
class manager_conn_source_t;
class i_nyx_conn_source_t;
class device_id_service_t;
}  // namespace tqnet
namespace quiver_impl {
class tqnet_service_handle_t;
}

namespace app {

class backend_launcher_t;
class global_cache_service_t;
class i_frontend_link_t;
class notification_host_t;
class proxy_password_t;
class user_data_provider_t;

// The local side: the IPC namespace with the service registered as role 1,
// its listener and the backend launcher, which asks frontends over
// `frontends`. The connect queue exists before the registration names it,
// so a client that finds the service can always reach it. Explodes when
// the namespace cannot be made or taken.
class service_ipc_t {
 public:
  service_ipc_t(const base::string_t& prefix, bool system_wide, const base::upid_t& own,
                i_frontend_link_t* frontends, base::logger_t& log);
  ~service_ipc_t();
  service_ipc_t(const service_ipc_t&) = delete;
  service_ipc_t& operator=(const service_ipc_t&) = delete;

  ipc_namespace_t& ns() { return ns_; }
  ipc_socket_t& listener() { return listener_; }
  backend_launcher_t& launcher() { return *launcher_; }

 private:
  ipc_namespace_t ns_{true};
  ipc_socket_t listener_{0};
  std::unique_ptr<backend_launcher_t> launcher_;
};

// What the service builds its connection manager from: the machine's own
// service registers an alias when the machine has none (a user's service
// leaves that to it), the custom build's client id and source go to the
// relay, and the relay's TLS handshake names the program by its path.
struct manager_args_t {
  bool register_alias = false;
  base::string_t custom_client_id;
  base::string_t client_source;
  base::string_t relay_alpn;
};
manager_args_t manager_args(bool system_wide, const base::string_t& client_path);

// The network side while a relay is configured: the connection manager,
// the connection source and combined listener network peers reach the
// service through, and the RPC service on them. It outlives the link
// fibers, which hold the relay connection and take their connections from
// the listener.
class service_network_t {
 public:
  service_network_t();
  ~service_network_t();
  service_network_t(const service_network_t&) = delete;
  service_network_t& operator=(const service_network_t&) = delete;

  // The connection manager, built from manager_args; the relay's proxy
  // asks `password`, which outlives the manager.
  void start_manager(config::config_provider_t* provider, bool system_wide,
                     const base::string_t& client_path, proxy_password_t& password);
  // The listener and the RPC service over the manager's connections.
  void start_listener(config::config_provider_t* provider);
  // The listener side first, then the manager.
  void stop_listener();
  void stop_manager();

  // Null while offline.
  tqnet::connection_mgr_t* manager() const { return manager_.get(); }
  tqnet::i_nyx_conn_source_t* source() const;
  tqnet::nyx_socket_t* listener() const { return listener_.get(); }
  quiver_impl::tqnet_service_handle_t* rpc() const { return rpc_.get(); }

 private:
  std::unique_ptr<tqnet::connection_mgr_t> manager_;
  std::unique_ptr<tqnet::manager_conn_source_t> source_;
  tqnet::nyx_socket_ref_t listener_;
  std::unique_ptr<quiver_impl::tqnet_service_handle_t> rpc_;
};

// The services every local process finds through the root, started in
// this order: the global cache, the notification services, the user data
// provider and, with a relay, the device identity (which needs the cache).
class service_providers_t {
 public:
  service_providers_t(bool system_wide, tqnet::connection_mgr_t* manager,
                      config::config_provider_t* provider, std::uint32_t device_id_time_divisor);
  ~service_providers_t();
  service_providers_t(const service_providers_t&) = delete;
  service_providers_t& operator=(const service_providers_t&) = delete;

  notification_host_t& notifications() { return *notifications_; }
  // Stops them in the reverse order.
  void stop();

 private:
  std::unique_ptr<global_cache_service_t> global_cache_;
  std::unique_ptr<notification_host_t> notifications_;
  std::unique_ptr<user_data_provider_t> user_data_;
  std::unique_ptr<tqnet::device_id_service_t> device_id_;
};

}  // namespace app
