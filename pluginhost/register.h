#pragma once
// Registration of the plug-in host's interfaces with the RPC framework.

#include <cstddef>

#include "rpc/kit/class_registry.h"
#include "rpc/kit/factory_registry.h"

namespace spine {

// The proxy and invoker factories of every interface in table order, and
// the value holder's class factory after those of i_plugin_t. Running it
// again replaces each factory with an equal one.
void register_factories();
void register_factories(quiver::i_factory_registry_t& registry, quiver::i_object_factory_t& classes,
                        quiver::i_class_by_iid_registry_t& holders);
// How many factories register_factories registers: each value class is
// registered as a class and as the holder of its declared id.
std::size_t factory_count();
// The value classes among them.
constexpr std::size_t holder_count() { return 2; }

// Sets the ids (constants here) and registers; the unit's static
// initialiser runs it, and starting components may run it again.
void init_ids();

}  // namespace spine
