#include "app/startup/entry_point.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "app/startup/startup_test_util.h"
#include "app/startup/usage.h"

namespace app {
namespace {

using test::korvane_root_t;
using test::run_result_t;
using test::seen_status;

TEST(entry_point, version_prints_exactly_and_logs_the_start) {
  korvane_root_t root;
  const run_result_t run = root.run({"--version"});
  EXPECT_EQ(run.out, "9.0.0");
  EXPECT_EQ(run.code(), 0);

  const std::string log = root.log();
  // Level, date and time, role, thread, pid, thread id, fiber column, logger, message.
  const std::string line =
      R"(   info \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} get_version +main +\d+ +\d+ +main - )";
  for (const char* message :
       {R"(Korvane 9\.0\.0 \(revision [0-9a-f]{40}\))", "Build 20250205153009", "Key prefix tq",
        "System .*Linux.*", "Path /.+", "Argument 1: --version", R"(pid \d+, ppid \d+, uid \d+)"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(line + message + "\n"))) << message << "\n"
                                                                           << log;
  }
  EXPECT_NE(log.find("* * * * *"), std::string::npos);
  // Like every command-line role it looked for the service and, finding none,
  // made the per-user namespace before setting up its data locations.
  const std::size_t made = log.find("IPC namespace created (global: no)");
  const std::size_t data = log.find("Data directories: ");
  ASSERT_NE(made, std::string::npos) << log;
  EXPECT_LT(made, data) << log;
}

TEST(entry_point, statuses_and_texts_by_command_line) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"123456789"},
       seen_status(exit_not_offered),
       "Connection via cli is disabled in this version. Please use shortcuts files instead",
       ""},
      {{"korvane://host-a"},
       seen_status(exit_not_offered),
       "Connection via cli is disabled in this version. Please use shortcuts files instead",
       ""},
      {{"--with-password"},
       seen_status(exit_not_offered),
       "This option is disabled in this application version.",
       ""},
      {{"--add-profile", "p"}, seen_status(exit_not_offered), "", ""},
      {{"--remove-profile"}, seen_status(exit_not_offered), "", ""},
      {{"--set-password"},
       seen_status(exit_needs_admin),
       "ERROR: Could not connect to the korvane service",
       ""},
      {{"--frontend", "--backend"}, 1, "", "Conflicting program modes specified.\n"},
      {{"--session-queue"}, 1, "", "Wrong number of arguments\n"},
      {{"--get-id"}, seen_status(9010), "SERVICE_NOT_RUNNING", missing_service_text()},
      {{"--backend"}, 1, "", missing_service_text()},
      {{}, 1, "", missing_service_text()},
      {{"--help"}, 0, usage_text(), ""},
      {{"-h"}, 0, usage_text(), ""},
      {{"--frontend", "-h"}, 0, usage_text(), ""},
      {{"--manual-page"}, 0, manual_page_text(), ""},
      {{"--bogus"}, 1, "", std::string("korvane: Unknown option: --bogus\n") + usage_text()},
      {{"--remove-password"},
       1,
       "",
       "korvane: the role \"cmdif_pr\" (mode 28) is not part of this build\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    korvane_root_t root;
    const run_result_t run = root.run(c.args);
    EXPECT_EQ(run.code(), c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(entry_point, admin_settings_end_the_process_during_start_up) {
  korvane_root_t root;
  const run_result_t run = root.run({"--admin-settings"});
  EXPECT_FALSE(run.exited() && run.code() == 0);
  EXPECT_TRUE(run.out.empty());
}

TEST(entry_point, command_line_roles_need_their_data_locations) {
  korvane_root_t root;
  // No /etc: the data directory cannot be made.
  ASSERT_EQ(::rmdir((root.path() + "/etc").c_str()), 0);
  const run_result_t run = root.run({"--version"});
  EXPECT_EQ(run.code(), 1);
  EXPECT_TRUE(run.out.empty());
}

TEST(entry_point, secrets_stay_out_of_the_log) {
  korvane_root_t root;
  root.run({"--set-password", "hunter2", "--accept-invitation", "00ff"});
  const std::string log = root.log();
  EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
  EXPECT_EQ(log.find("00ff"), std::string::npos) << log;
  EXPECT_NE(log.find("Argument 2: (hidden)"), std::string::npos) << log;
  EXPECT_NE(log.find("Argument 3: --accept-invitation"), std::string::npos) << log;
}

TEST(entry_point, open_files_limit_is_raised_to_10240_when_lower) {
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  if (::getuid() != 0 && own.rlim_max < 20000) GTEST_SKIP() << "the hard limit is below 20000";
  const struct {
    const char* limits;
    const char* raised;  // null: kept
  } cases[] = {
      {"--nofile=1024:20000", "10240"},  {"--nofile=10239:20000", "10240"},
      {"--nofile=10240:20000", nullptr}, {"--nofile=15000:20000", nullptr},
      {"--nofile=512:4096", "4096"},  // never above the hard limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits);
    korvane_root_t root;
    const run_result_t run = root.run({"--version"}, {"/usr/bin/prlimit", c.limits, "--"});
    ASSERT_EQ(run.code(), 0) << run.err;
    const std::string log = root.log();
    const std::size_t raise = log.find("Raising the soft open-files limit to ");
    if (c.raised == nullptr) {
      EXPECT_EQ(raise, std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(std::string("Raising the soft open-files limit to ") + c.raised + "\n"),
                std::string::npos)
          << log;
    }
  }
}

TEST(entry_point, dispatch_paths) {
  using m = prog_mode_t;
  for (int32_t mode : {m::set_password, m::get_alias, m::get_id, m::get_status, m::get_version,
                       m::add_profile, m::remove_profile}) {
    EXPECT_EQ(path_of_mode(mode), mode_path_t::command_line) << mode;
  }
  EXPECT_EQ(path_of_mode(m::local_service), mode_path_t::service);
  EXPECT_EQ(path_of_mode(m::system_service), mode_path_t::service);
  EXPECT_EQ(path_of_mode(m::admin_settings), mode_path_t::refused);
  for (int32_t mode : {m::frontend, m::backend, m::remove_password, m::conn_settings,
                       m::cap_settings, m::global_rec_settings, m::session_queue, m::hub}) {
    EXPECT_EQ(path_of_mode(mode), mode_path_t::windowed) << mode;
  }

  const mode_route_t routes[] = {{m::backend, nullptr}, {m::frontend, nullptr}};
  EXPECT_EQ(find_route(routes, m::frontend), &routes[1]);
  EXPECT_EQ(find_route(routes, m::hub), nullptr);
}

TEST(entry_point, support_queue_suffix_only_without_double_dash_arguments) {
  char program[] = "/opt/korvane";
  char plain[] = "host-a";
  char option[] = "--silent";
  char* with_option[] = {program, plain, option};
  char* without[] = {program, plain};
  EXPECT_EQ(program_path_for(2, without, "-a123XYZ789"), "/opt/korvane-a123XYZ789");
  EXPECT_EQ(program_path_for(3, with_option, "-a123XYZ789"), "/opt/korvane");
  EXPECT_EQ(program_path_for(2, without, ""), "/opt/korvane");
  EXPECT_EQ(program_path_for(0, nullptr, "-x"), "-x");
}

}  // namespace
}  // namespace app
