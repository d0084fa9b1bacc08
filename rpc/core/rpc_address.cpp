#include "rpc/core/rpc_address.h"

namespace quiver {

base::string_t rpc_address_t::to_string() const {
  return base::string_t::format("(%llu|%u|%u|%u)", static_cast<unsigned long long>(network_id),
                                process_id, thread_id, fiber_id);
}

}  // namespace quiver
