#include "app/ipc/ipc_prefix.h"

#include <cstdlib>

#include "base/strings/key_prefix.h"
#include "platform/paths.h"

namespace app {

base::string_t service_ipc_prefix() {
  // Only where the test root is honoured may a test move the namespace.
  const char* prefix = std::getenv("KORVANE_IPC_PREFIX");
  if (prefix != nullptr && *prefix != '\0' && !platform::file_system_root().empty()) {
    return base::string_t(prefix);
  }
  return base::string_t(base::key_prefix());
}

}  // namespace app
