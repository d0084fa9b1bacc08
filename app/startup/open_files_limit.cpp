#include "app/startup/open_files_limit.h"

#include <cerrno>

#include "base/logging/logger.h"

namespace app {

void raise_open_files_limit(base::logger_t& logger, rlim_t wanted) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    logger.warning("Cannot read the open-files limit (errno %d)", errno);
    return;
  }
  logger.info("Open-files limit: soft %llu, hard %llu",
              static_cast<unsigned long long>(limit.rlim_cur),
              static_cast<unsigned long long>(limit.rlim_max));
  if (limit.rlim_cur >= wanted) return;
  // Asking for more than the hard limit would fail and leave the soft one low.
  const rlim_t raised = limit.rlim_max < wanted ? limit.rlim_max : wanted;
  if (raised <= limit.rlim_cur) return;
  limit.rlim_cur = raised;
  logger.info("Raising the soft open-files limit to %llu", static_cast<unsigned long long>(raised));
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    logger.warning("Cannot raise the open-files limit (errno %d)", errno);
  }
}

}  // namespace app
