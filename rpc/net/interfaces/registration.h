#pragma once
// Registration of the transport interfaces with a factory registry.

namespace quiver {
class i_factory_registry_t;
}  // namespace quiver

namespace quiver_impl {

// Connection listener, connection, service connection, service listener,
// service, connect future, socket info, connection info: each proxy factory,
// then its invokers in method order.
void register_transport_interfaces(quiver::i_factory_registry_t& registry);

// The public listener, then the connection lifecycle.
void register_listener_interfaces(quiver::i_factory_registry_t& registry);

// Both of the above with the process-wide registry, once per process.
void register_all_transport_interfaces();

}  // namespace quiver_impl
