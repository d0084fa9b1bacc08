// The one executable of every process role. Each role's library adds its
// row to `routes`; a mode without a row ends with a message and status 1.

#include <iterator>

#include "app/entry/entry_point.h"

namespace {

constexpr app::mode_route_t routes[] = {
    // {app::prog_mode_t::local_service, run_local_service}, ...
    {app::prog_mode_t::none, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  const app::entry_hooks_t hooks;
  return app::run_entry_point(argc, argv, routes, hooks);
}
