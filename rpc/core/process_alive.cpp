#include "rpc/core/process_alive.h"

#include "base/process/process.h"

namespace quiver {

bool is_process_alive(std::uint32_t pid) { return pid != 0 && base::upid_t(pid).is_alive(); }

}  // namespace quiver
