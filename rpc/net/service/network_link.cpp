#include "rpc/net/service/service_link.h"

namespace quiver_impl {

// The network's connection objects are not built in yet: dials fail with
// e_notimpl and incoming connections are dropped.
i_service_link_maker_t* network_link_maker() { return nullptr; }

}  // namespace quiver_impl
