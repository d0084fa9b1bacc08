#include "service/core/service_builder.h"

#include "addressbook/notification_host.h"
#include "addressbook/user_data_provider.h"
#include "app/ipc/ipc_role.h"
#include "app/objects/global_cache_service.h"
#include "base/strings/version.h"
#include "base/system/machine_id.h"
#include "config/builtin/custom_build.h"
#include "config/locations/data_locations.h"
#include "config/store/config_provider.h"
#include "netservices/identity/device_id_service.h"
#include "relay/socket/conn_manager.h"
#include "relay/socket/nyx_socket_manager_source.h"
#include "rpc/net/service/service_handle.h"
#include "service/core/backend_launcher.h"
#include "service/security/installation_id.h"
#include "service/security/proxy_password.h"

namespace app {

namespace {

// The identity report's parts.
tqnet::device_identity_t device_identity(config::config_provider_t* provider) {
  const base::version_t& version = base::program_version();
  tqnet::device_identity_t identity;
  identity.installation_id = installation_id(provider);
  identity.system_id = base::machine_id();
  identity.commit = version.revision != nullptr ? version.revision : "";
  identity.version = base::string_t::format("%u.%u.%u%s", version.major, version.minor,
                                            version.patch, version.suffix ? version.suffix : "");
  return identity;
}

}  // namespace

service_ipc_t::service_ipc_t(const base::string_t& prefix, bool system_wide,
                             const base::upid_t& own, i_frontend_link_t* frontends,
                             base::logger_t& log) {
  if (!ns_.create(prefix, system_wide)) log.explode("Cannot create the IPC namespace");
  listener_.listen(ns_, own);
  if (!ns_.register_self(ipc_role_service, own)) {
    log.explode("Cannot register the service in the IPC namespace");
  }
  ns_.watch();
  launcher_ = std::make_unique<backend_launcher_t>(ns_, frontends);
}

service_ipc_t::~service_ipc_t() = default;

service_network_t::service_network_t() = default;

service_network_t::~service_network_t() {
  stop_listener();
  stop_manager();
}

manager_args_t manager_args(bool system_wide, const base::string_t& client_path) {
  manager_args_t args;
  args.register_alias = system_wide;
  args.custom_client_id = custom_client_id();
  args.client_source = client_source();
  args.relay_alpn = client_path;
  return args;
}

void service_network_t::start_manager(config::config_provider_t* provider, bool system_wide,
                                      const base::string_t& client_path,
                                      proxy_password_t& password) {
  const manager_args_t args = manager_args(system_wide, client_path);
  manager_ = std::make_unique<tqnet::connection_mgr_t>(
      provider, args.register_alias, args.custom_client_id, args.client_source, args.relay_alpn,
      fiber::fiber_ref_t(), [&password] { return password.get(); });
}

void service_network_t::start_listener(config::config_provider_t* provider) {
  source_ = std::make_unique<tqnet::manager_conn_source_t>(manager_.get());
  listener_ = tqnet::nyx_socket_ref_t(new tqnet::nyx_socket_t(source_.get(), 0));
  listener_->spawn_worker();
  rpc_ = std::make_unique<quiver_impl::tqnet_service_handle_t>();
  rpc_->start(manager_.get(), provider, listener_.get());
}

void service_network_t::stop_listener() {
  rpc_.reset();
  listener_.reset();
  source_.reset();
}

void service_network_t::stop_manager() { manager_.reset(); }

tqnet::i_nyx_conn_source_t* service_network_t::source() const { return source_.get(); }

service_providers_t::service_providers_t(bool system_wide, tqnet::connection_mgr_t* manager,
                                         config::config_provider_t* provider,
                                         std::uint32_t device_id_time_divisor) {
  global_cache_ = std::make_unique<global_cache_service_t>(
      system_wide,
      disk_cache_dirs_t{data_locations::user_data_dir(), data_locations::system_data_dir()});
  global_cache_->start();
  notifications_ = std::make_unique<notification_host_t>();
  notifications_->start();
  user_data_ = std::make_unique<user_data_provider_t>(manager);
  user_data_->start();
  if (manager != nullptr) {
    device_id_ = std::make_unique<tqnet::device_id_service_t>(
        manager->get_relay_conn(), device_identity(provider),
        tqnet::device_id_settings_t{provider, custom_settings_block::present(), custom_client_id()},
        tqnet::device_id_options_t{device_id_time_divisor});
    device_id_->start();
  }
}

service_providers_t::~service_providers_t() = default;

void service_providers_t::stop() {
  if (device_id_) device_id_->stop();
  user_data_->stop();
  notifications_->stop();
  global_cache_->stop();
}

}  // namespace app
