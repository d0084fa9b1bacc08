#include "rpc/kit/kit.h"

namespace quiver::detail {

void log_invalid_target(const char* interface_name, const char* method_name) {
  static base::logger_t logger("invoker");
  logger.error("Invalid object during invoke of %s::%s", interface_name, method_name);
}

}  // namespace quiver::detail
