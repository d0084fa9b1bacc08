#include "base/unimplemented.h"

#include "base/logger.h"

namespace base {

void unimplemented_virtual() {
  logger_t logger("virtual");
  logger.explode("A virtual operation without a body was called.");
}

}  // namespace base
