#include "account/server_time.h"

namespace app {

void register_server_time_interface() { server_time_unit::register_all(); }

namespace {
[[maybe_unused]] const bool registered_at_start = (register_server_time_interface(), true);
}  // namespace

}  // namespace app
