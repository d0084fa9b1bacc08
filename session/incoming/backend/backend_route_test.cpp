#include "session/incoming/backend/backend_route.h"

#include <gtest/gtest.h>

#include "app/cmdline/cmd_args.h"
#include "app/ipc/ipc_test_util.h"
#include "app/startup/startup_test_util.h"
#include "app/startup/usage.h"
#include "base/logging/logger.h"

namespace app {
namespace {

class backend_route_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    test::prepare_process_root(root_);
  }
};

// The windows read the backend's settings: they close before the backend
// goes, also when it cannot start (here: no service to link to).
TEST_F(backend_route_test, the_windows_close_when_the_backend_cannot_start) {
  int closed = 0;
  backend_options_t options;
  options.prefix = prefix_;
  options.desktop_components = false;
  options.stopped = [&closed] { ++closed; };
  const char* argv[] = {"korvane", "--backend", nullptr};
  const cmd_args_t args(2, argv, prog_mode_t(prog_mode_t::backend));
  base::logger_t logger("test");
  const entry_context_t context{args, 2, const_cast<char**>(argv), logger, nullptr};
  EXPECT_EQ(run_backend_route(context, std::move(options)), exit_failed);
  EXPECT_EQ(closed, 1);
}

}  // namespace
}  // namespace app
