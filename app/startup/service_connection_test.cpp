#include "app/startup/service_connection.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_prefix.h"
#include "app/platform/command_runner_test_util.h"
#include "app/startup/startup_test_util.h"
#include "config/store/config_test_util.h"
#include "platform/environment_test_util.h"
#include "platform/xvfb_test_util.h"

namespace app {
namespace {

using testing::recording_runner_t;

// Answers look-ups from a script (then the last answer for ever).
struct world_t : i_service_world_t {
  service_lookup_t find_service() override {
    ++lookups;
    if (lookup_answers.empty()) return last;
    last = lookup_answers.front();
    lookup_answers.pop_front();
    return last;
  }
  bool create_local_namespace() override { return namespace_ok; }
  bool start_local_service() override {
    ++local_starts;
    if (service_after_local) lookup_answers = {{}, {true, false}};
    return true;
  }
  bool set_up_data_locations(bool global, std::string& failure) override {
    scopes.push_back(global);
    const bool ok = global ? global_locations_ok : user_locations_ok;
    if (!ok) failure = global ? "/var/lib/korvane" : "/home/u/.local/share/korvane";
    return ok;
  }
  void sleep(std::chrono::milliseconds time) override { slept += time; }

  std::deque<service_lookup_t> lookup_answers;
  service_lookup_t last;
  bool namespace_ok = true;
  bool service_after_local = true;
  bool global_locations_ok = true;
  bool user_locations_ok = true;
  int lookups = 0, local_starts = 0;
  std::vector<bool> scopes;
  std::chrono::milliseconds slept{0};
};

const char* const running = "LoadState=loaded\nUnitFileState=enabled\nActiveState=active\n";
const char* const stopped = "LoadState=loaded\nUnitFileState=enabled\nActiveState=inactive\n";
const char* const disabled = "LoadState=loaded\nUnitFileState=disabled\nActiveState=inactive\n";

TEST(service_connection, a_running_system_wide_service_is_used) {
  world_t world;
  world.lookup_answers = {{true, true}};
  recording_runner_t runner;
  external_commands_t commands(runner);
  const service_connection_t outcome = connect_to_service(world, commands);
  EXPECT_EQ(outcome.exit_code, exit_connected);
  EXPECT_TRUE(outcome.global);
  EXPECT_TRUE(runner.lines().empty());
  EXPECT_EQ(world.local_starts, 0);
  EXPECT_EQ(world.scopes, std::vector<bool>{true});
}

TEST(service_connection, a_stopped_unit_is_started_on_a_later_attempt) {
  world_t world;
  world.service_after_local = false;
  world.lookup_answers = {{}, {}, {true, true}};  // not yet, then up after the start
  recording_runner_t runner;
  runner.answer(recording_runner_t::ok(stopped));
  runner.answer(recording_runner_t::failed(1));
  runner.answer(recording_runner_t::failed(1));
  runner.answer(recording_runner_t::ok(""));
  external_commands_t commands(runner);
  const service_connection_t outcome = connect_to_service(world, commands);
  EXPECT_EQ(outcome.exit_code, exit_connected);
  EXPECT_TRUE(outcome.global);
  EXPECT_EQ(outcome.unit_starts, 3);
  EXPECT_EQ(world.local_starts, 0);
  const std::vector<command_argv_t> lines = runner.lines();
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 1; i < 4; ++i)
    EXPECT_EQ(lines[i], (command_argv_t{"/usr/bin/systemctl", "start", "korvane.service"}));
  // Two pauses between attempts, one between look-ups.
  EXPECT_EQ(world.slept, 3 * unit_start_pause);
}

TEST(service_connection, a_unit_that_never_starts_gives_the_per_user_service) {
  world_t world;
  recording_runner_t runner;
  runner.answer(recording_runner_t::ok(stopped));
  for (int i = 0; i < unit_start_attempts; ++i) runner.answer(recording_runner_t::failed(4));
  external_commands_t commands(runner);
  const service_connection_t outcome = connect_to_service(world, commands);
  EXPECT_EQ(outcome.exit_code, exit_connected);
  EXPECT_EQ(outcome.unit_starts, unit_start_attempts);
  EXPECT_EQ(world.local_starts, 1);
  EXPECT_FALSE(outcome.global);
  EXPECT_EQ(world.scopes, std::vector<bool>{false});
}

TEST(service_connection, a_disabled_running_or_missing_unit_is_left_alone) {
  for (const char* state : {disabled, running, "LoadState=not-found\n"}) {
    world_t world;
    recording_runner_t runner;
    runner.answer(recording_runner_t::ok(state));
    external_commands_t commands(runner);
    const service_connection_t outcome = connect_to_service(world, commands);
    EXPECT_EQ(outcome.exit_code, exit_connected) << state;
    EXPECT_EQ(outcome.unit_starts, 0) << state;
    EXPECT_EQ(runner.lines().size(), 1u) << state;  // only the state
    EXPECT_EQ(world.local_starts, 1) << state;
  }
}

TEST(service_connection, each_failure_ends_with_its_code) {
  {
    world_t world;
    world.namespace_ok = false;
    recording_runner_t runner;
    external_commands_t commands(runner);
    const service_connection_t outcome = connect_to_service(world, commands);
    EXPECT_EQ(outcome.exit_code, exit_no_namespace);
    EXPECT_EQ(world.local_starts, 0);
  }
  {
    world_t world;
    world.service_after_local = false;  // a service that never registers
    recording_runner_t runner;
    external_commands_t commands(runner);
    const service_connection_t outcome = connect_to_service(world, commands);
    EXPECT_EQ(outcome.exit_code, exit_no_service);
    EXPECT_EQ(outcome.alert, "Korvane could not start its service.");
    EXPECT_EQ(outcome.alert_detail, fatal_support_line);
    // The first look-up, then the wait's twenty: the wait is bounded.
    EXPECT_EQ(world.lookups, 1 + service_lookups);
    EXPECT_EQ(world.slept, (service_lookups - 1) * service_lookup_pause);
  }
  {
    world_t world;
    world.lookup_answers = {{true, true}};
    world.global_locations_ok = false;  // falls back to the user's scope
    recording_runner_t runner;
    external_commands_t commands(runner);
    EXPECT_EQ(connect_to_service(world, commands).exit_code, exit_connected);
    EXPECT_EQ(world.scopes, (std::vector<bool>{true, false}));
  }
  {
    world_t world;
    world.global_locations_ok = false;
    world.user_locations_ok = false;
    recording_runner_t runner;
    external_commands_t commands(runner);
    const service_connection_t outcome = connect_to_service(world, commands);
    EXPECT_EQ(outcome.exit_code, exit_no_data_locations);
    EXPECT_EQ(outcome.alert, "Could not initialize the default path");
    EXPECT_EQ(outcome.alert_detail,
              std::string("Error: /home/u/.local/share/korvane.\n") + fatal_support_line);
    EXPECT_EQ(world.scopes, std::vector<bool>{false});  // a user's scope has no fallback
  }
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The real executable started as a desktop starts it (a display, no
// service): a stand-in systemctl in the test's root answers for the unit
// and records its lines; the frontend then brings up a per-user service.
class desktop_start_test : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    test::prepare_process_root(root());
    std::filesystem::create_directories(root() + "/usr/bin");
    const std::string tool = root() + "/usr/bin/systemctl";
    std::ofstream(tool) << "#!/bin/sh\n"
                        << "echo \"$*\" >> " << record() << "\n"
                        << "case \"$1\" in\n"
                        << "  show) printf '" << GetParam() << "' ;;\n"
                        << "  start) exit 1 ;;\n"
                        << "esac\n";
    ::chmod(tool.c_str(), 0755);
  }
  std::string root() const { return dir_.path(); }
  std::string record() const { return root() + "/systemctl.log"; }
  std::string prefix() const { return "ds" + std::to_string(::getpid()); }

  // The per-user service the frontend started, found in the test's namespace.
  base::upid_t service() const {
    platform::test::scoped_env_t at_root("KORVANE_ROOT", root());
    platform::test::scoped_env_t in_namespace("KORVANE_IPC_PREFIX", prefix());
    ipc_namespace_t probe(false);
    return probe.find_service(service_ipc_prefix());
  }

  base::test::temp_dir_t dir_;
};

TEST_P(desktop_start_test, a_frontend_on_a_display_brings_up_its_service) {
  platform::test::xvfb_server_t server("640x480x24");
  if (!server.running()) GTEST_SKIP() << server.problem();
  test::role_process_t frontend(
      root(), prefix(), {"--frontend"}, -1,
      {"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb", "KORVANE_SERVICE_IDLE_MS=300"});
  ASSERT_TRUE(frontend.log_shows("Started a per-user service", 30000)) << frontend.log();
  base::upid_t found;
  for (int i = 0; i < 500 && !found.is_valid(); ++i) {
    found = service();
    if (!found.is_valid()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found.is_valid()) << frontend.log();
  const std::string lines = config_test::read_text(record());
  const bool stopped = std::string(GetParam()).find("enabled") != std::string::npos;
  std::size_t starts = 0;
  for (std::size_t at = lines.find("start korvane.service"); at != std::string::npos;
       at = lines.find("start korvane.service", at + 1))
    ++starts;
  EXPECT_EQ(lines.rfind("show --property=LoadState,UnitFileState,ActiveState korvane.service", 0),
            0u)
      << lines;
  EXPECT_EQ(starts, stopped ? static_cast<std::size_t>(unit_start_attempts) : 0u)
      << lines << frontend.log();
  // The frontend links to it, then goes.
  EXPECT_TRUE(frontend.log_shows("frontend registered", 30000)) << frontend.log();
  frontend.signal(SIGTERM);
  EXPECT_NE(frontend.wait_exit(30000), -1);
  // Without its last client the service ends by itself.
  for (int i = 0; i < 750 && found.is_valid() && found.is_alive(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (found.is_valid() && found.is_alive()) {
    ADD_FAILURE() << "the per-user service did not end: " << frontend.log();
    found.terminate(true);
  }
}

INSTANTIATE_TEST_SUITE_P(
    unit_states, desktop_start_test,
    ::testing::Values("LoadState=loaded\\nUnitFileState=enabled\\nActiveState=inactive\\n",
                      "LoadState=loaded\\nUnitFileState=disabled\\nActiveState=inactive\\n"));

}  // namespace
}  // namespace app
