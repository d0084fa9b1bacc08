#include "app/ipc/ipc_event_waitable.h"

#include <unistd.h>

#include "app/ipc/ipc_link_socket.h"

namespace app {

void ipc_event_waitable_t::reset(std::uint32_t) {
  // A link's socket also notes the peer's end as it drains.
  if (auto* socket = dynamic_cast<ipc_link_socket_t*>(event_)) {
    socket->reset(0);
    return;
  }
  char byte = 0;
  (void)!::read(event_->primary_fd(), &byte, 1);
}

}  // namespace app
