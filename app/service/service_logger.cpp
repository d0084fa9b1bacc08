#include "app/service/service_logger.h"

namespace app {

service_logger_t::service_logger_t() : logger_("service") {}

}  // namespace app
