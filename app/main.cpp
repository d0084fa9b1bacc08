// The one executable of every process role. Each role's library adds its
// row to `routes`; a mode without a row ends with a message and status 1.

#include "app/startup/entry_point.h"
#include "imaging/kernels/colour_kernel_table.h"

namespace {

// {mode, runner}: the first row for a mode wins.
constexpr app::mode_route_t routes[] = {
    // No role runs from here yet; this row only keeps the table non-empty.
    {app::prog_mode_t::none, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  app::entry_hooks_t hooks;
  hooks.select_pixel_kernels = [] { imaging::select_colour_kernels(); };
  return app::run_entry_point(argc, argv, routes, hooks);
}
