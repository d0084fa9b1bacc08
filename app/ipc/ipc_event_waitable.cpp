#include "app/ipc/ipc_event_waitable.h"

#include <unistd.h>

namespace app {

void ipc_event_waitable_t::reset(std::uint32_t) {
  char byte = 0;
  (void)!::read(event_->primary_fd(), &byte, 1);
}

}  // namespace app
