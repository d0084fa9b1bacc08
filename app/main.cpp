// The one executable of every process role. Each role's library adds its
// row to `routes`; a mode without a row ends with a message and status 1.

#include "app/startup/entry_point.h"
#include "imaging/kernels/colour_kernel_table.h"
#include "service/control/control_client.h"
#include "service/host/service_route.h"

namespace {

// {mode, runner}: the first row for a mode wins.
constexpr app::mode_route_t routes[] = {
    {app::prog_mode_t::local_service,
     [](const app::entry_context_t&) { return app::run_service_route(false); }},
    {app::prog_mode_t::system_service,
     [](const app::entry_context_t&) { return app::run_service_route(true); }},
    {app::prog_mode_t::set_password, app::run_control_command},
    {app::prog_mode_t::get_alias, app::run_control_command},
    {app::prog_mode_t::get_id, app::run_control_command},
    {app::prog_mode_t::get_status, app::run_control_command},
};

}  // namespace

int main(int argc, char** argv) {
  app::entry_hooks_t hooks;
  hooks.select_pixel_kernels = [] { imaging::select_colour_kernels(); };
  return app::run_entry_point(argc, argv, routes, hooks);
}
