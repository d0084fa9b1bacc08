#pragma once
// The service core's own logger, built after the TLS library holders and
// before its fiber scheduler.

#include "base/logging/logger.h"

namespace app {

class service_logger_t {
 public:
  service_logger_t();

  base::logger_t& logger() { return logger_; }

 private:
  base::logger_t logger_;
};

}  // namespace app
