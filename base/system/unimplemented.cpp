#include "base/system/unimplemented.h"

#include "base/logging/logger.h"

namespace base {

void unimplemented_virtual() {
  logger_t logger("virtual");
  logger.explode("A virtual operation without a body was called.");
}

}  // namespace base
