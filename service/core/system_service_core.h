#pragma once
// The system-wide service: the service core with its system-wide flag set.
// The per-user service is a plain service_core_t.

#include "service/core/service_core.h"

namespace app {

class system_service_core_t final : public service_core_t {
 public:
  system_service_core_t(void* host, const base::upid_t& own, service_options_t options = {})
      : service_core_t(host, true, own, std::move(options)) {}
};

}  // namespace app
