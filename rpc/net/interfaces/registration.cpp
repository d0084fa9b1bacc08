#include "rpc/net/interfaces/registration.h"

#include <mutex>

#include "rpc/net/interfaces/listener.h"
#include "rpc/net/interfaces/service.h"

namespace quiver_impl {

void register_transport_interfaces(quiver::i_factory_registry_t& registry) {
  tqnet_connection_listener_kit::register_with(registry);
  tqnet_connection_kit::register_with(registry);
  tqnet_service_connection_kit::register_with(registry);
  tqnet_service_listener_kit::register_with(registry);
  tqnet_service_kit::register_with(registry);
  tqnet_connect_future_kit::register_with(registry);
  tqnet_socket_info_kit::register_with(registry);
  tqnet_connection_info_kit::register_with(registry);
}

void register_listener_interfaces(quiver::i_factory_registry_t& registry) {
  quiver::tqnet_listener_kit::register_with(registry);
  quiver_debug::tqnet_connection_lifecycle_kit::register_with(registry);
}

void register_all_transport_interfaces() {
  static std::once_flag once;
  std::call_once(once, [] {
    quiver::i_factory_registry_t* registry = quiver::get_factory_registry();
    register_listener_interfaces(*registry);
    register_transport_interfaces(*registry);
  });
}

}  // namespace quiver_impl
