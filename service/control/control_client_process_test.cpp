// The command-line roles of the real executable against a real service:
// none, a per-user one (fresh, and registered at the loopback test relay)
// and the system-wide one for setting the password.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc/ipc_namespace.h"
#include "app/ipc/ipc_role.h"
#include "app/startup/entry_point.h"
#include "app/startup/startup_test_util.h"
#include "base/memory/blob.h"
#include "base/process/process.h"
#include "config/locations/data_locations.h"
#include "service/control/control_client.h"
#include "service/core/service_core.h"
#include "service/core/service_process_test_util.h"
#include "service/security/permission_profiles.h"
#include "service/security/profile_passwords.h"
#include "testing/test_relay.h"

namespace app {
namespace {

using test::run_result_t;
using test::seen_status;
using test::service_process_t;

constexpr char strong_password[] = "Tr0ub4dor&3-horse-Battery";
constexpr char unattended_hash_key[] = "tq.tqnet.pwd_hash";
constexpr char unattended_salt_key[] = "tq.tqnet.pwd_salt";
constexpr char profile_hash_key[] = "tq.security.permission_profiles._unattended_access.pwd";
constexpr char profile_salt_key[] = "tq.security.permission_profiles._unattended_access.salt";

using settings_t = std::map<std::string, std::string>;

std::string value_of(const settings_t& settings, const char* key) {
  const auto found = settings.find(key);
  return found == settings.end() ? std::string() : found->second;
}

class control_client_process_test : public test::ipc_test_t {
 protected:
  void SetUp() override {
    ipc_test_t::SetUp();
    for (const char* dir : {"etc", "var/log"}) std::filesystem::create_directories(root_ / dir);
  }

  run_result_t run(const std::vector<std::string>& args, const std::string& input = "",
                   const std::vector<std::string>& prefix = {}) const {
    std::vector<std::string> command = prefix;
    command.emplace_back(KORVANE_EXECUTABLE);
    command.insert(command.end(), args.begin(), args.end());
    return test::run_command(
        command,
        {"KORVANE_ROOT=" + root_.string(), "KORVANE_IPC_PREFIX=" + std::string(prefix_.c_str())},
        input);
  }

  std::unique_ptr<service_process_t> start_service(const std::string& mode) {
    auto service = std::make_unique<service_process_t>(root_.string(), prefix_.c_str(), mode);
    EXPECT_GT(service->pid(), 0);
    EXPECT_TRUE(service->log_shows("Service ready")) << service->log();
    return service;
  }

  std::filesystem::path data_file(const char* name) const { return root_ / "etc/korvane" / name; }

  settings_t read_settings(const char* name) const {
    settings_t settings;
    std::ifstream in(data_file(name));
    for (std::string line; std::getline(in, line);) {
      const std::size_t equals = line.find('=');
      if (equals != std::string::npos) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
  }
};

TEST_F(control_client_process_test, without_a_service_the_queries_say_it_is_not_running) {
  for (const char* query : {"--get-id", "--get-alias", "--get-status"}) {
    SCOPED_TRACE(query);
    const run_result_t result = run({query});
    EXPECT_EQ(result.out, "SERVICE_NOT_RUNNING");
    EXPECT_EQ(result.code(), seen_status(control_no_service));
  }
}

TEST_F(control_client_process_test,
       a_fresh_per_user_service_is_offline_and_not_kept_alive_by_them) {
  std::unique_ptr<service_process_t> service = start_service("--local-service");
  const struct {
    const char* query;
    const char* out;
  } queries[] = {{"--get-id", "0"}, {"--get-status", "offline"}, {"--get-alias", ""}};
  for (const auto& q : queries) {
    SCOPED_TRACE(q.query);
    const run_result_t result = run({q.query});
    EXPECT_EQ(result.out, q.out);
    EXPECT_EQ(result.code(), 0) << result.err;
  }
  // A control client is no reason to stay: the idle end follows the last one.
  const auto last = std::chrono::steady_clock::now();
  EXPECT_EQ(service->wait_exit(20000), 0) << service->log();
  const auto waited = std::chrono::steady_clock::now() - last;
  EXPECT_GT(waited, std::chrono::milliseconds(8500));
  EXPECT_LT(waited, std::chrono::seconds(16));
}

// The service carries the older base32 two-factor key into the hex setting
// as it starts.
TEST_F(control_client_process_test, a_starting_service_carries_the_older_two_factor_key_over) {
  write("etc/korvane/service.conf", "tq.tqnet.two_factor_auth_key=AEBAGBAFAYDQQCIKBMGA2DQP\n");
  ::chmod(data_file("service.conf").c_str(), 0600);
  std::unique_ptr<service_process_t> service = start_service("--local-service");
  const settings_t stored = read_settings("service.conf");
  EXPECT_EQ(value_of(stored, "tq.tqnet.two_factor_key"), "0102030405060708090a0b0c0d0e0f");
  EXPECT_EQ(stored.count("tq.tqnet.two_factor_auth_key"), 0u);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(control_client_process_test, registered_at_the_test_relay_they_print_its_id_and_online) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  write("etc/korvane/system.conf", relay.client_settings_text("r1") + "tq.tqnet.listen_socket=0\n");
  std::unique_ptr<service_process_t> service = start_service("--local-service");
  ASSERT_TRUE(service->log_shows("registered as", 20000)) << service->log();
  std::uint32_t id = 0;
  for (const auto& client : relay.clients())
    if (client.online) id = client.id;
  ASSERT_NE(id, 0u);

  // The relay state follows the registration a moment later.
  run_result_t status;
  for (int i = 0; i < 50; ++i) {
    status = run({"--get-status"});
    if (status.out == "online") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(status.out, "online");
  EXPECT_EQ(status.code(), 0);
  const run_result_t shown = run({"--get-id"});
  EXPECT_EQ(shown.out, std::to_string(id));
  EXPECT_EQ(shown.code(), 0);
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

TEST_F(control_client_process_test, as_root_setting_the_password_needs_the_system_wide_service) {
  std::unique_ptr<service_process_t> service = start_service("--local-service");
  const run_result_t result = run({"--set-password"}, std::string(strong_password) + "\n");
  EXPECT_EQ(result.out, "ERROR: Could not connect to the korvane service");
  EXPECT_EQ(result.code(), seen_status(exit_needs_admin));
  EXPECT_EQ(value_of(read_settings("service.conf"), unattended_hash_key), "");
}

TEST_F(control_client_process_test, another_user_may_not_set_the_password) {
  // Its log and data directory, since it has no home.
  ASSERT_EQ(::chmod((root_ / "var/log").c_str(), 0777), 0);
  const std::filesystem::path data = root_ / "etc/korvane";
  std::filesystem::create_directories(data);
  ASSERT_EQ(::chown(data.c_str(), test::other_uid, test::other_uid), 0);
  const std::string uid = std::to_string(test::other_uid);
  const run_result_t result =
      run({"--set-password"}, std::string(strong_password) + "\n",
          {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"});
  EXPECT_EQ(result.out, "ERROR: Setting the password requires administrator privileges " + uid);
  EXPECT_EQ(result.code(), seen_status(exit_needs_admin)) << result.err;
  EXPECT_EQ(value_of(read_settings("service.conf"), unattended_hash_key), "");
}

TEST_F(control_client_process_test, the_system_wide_service_gets_a_strong_password_once) {
  std::unique_ptr<service_process_t> service = start_service("--service");
  const std::string password = strong_password;
  const struct {
    const char* what;
    std::string input;
    int status;
  } cases[] = {
      {"nothing", "", control_no_input},
      {"an empty line", "\n", control_no_input},
      {"weak", "password\n", control_weak_password},
      {"strong, with a network line end", password + "\r\n", control_ok},
      {"the same again", password + "\n", control_password_in_use},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const run_result_t result = run({"--set-password"}, c.input);
    EXPECT_EQ(result.code(), seen_status(c.status)) << result.err;
    EXPECT_EQ(result.out, "");
  }

  const settings_t service_conf = read_settings("service.conf");
  const settings_t system_conf = read_settings("system.conf");
  const std::string hash = value_of(service_conf, unattended_hash_key);
  const std::string salt = value_of(service_conf, unattended_salt_key);
  EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{64}"))) << hash;
  EXPECT_TRUE(std::regex_match(salt, std::regex("[0-9a-f]{32}"))) << salt;
  EXPECT_EQ(value_of(system_conf, profile_hash_key), hash);
  EXPECT_EQ(value_of(system_conf, profile_salt_key), salt);
  // The digest of the text without its line end.
  const base::auto_blob_t salt_bytes = base::auto_blob_t::from_hex(base::string_t(salt.c_str()));
  EXPECT_EQ(
      std::string(password_digest(base::string_t(password.c_str()), salt_bytes).to_hex().c_str()),
      hash);
  for (const char* name : {"service.conf", "system.conf"}) {
    SCOPED_TRACE(name);
    struct stat info {};
    ASSERT_EQ(::stat(data_file(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(info.st_uid, 0u);
  }
  // The service heard of the change (it reloads; the in-process test shows it reads the password).
  EXPECT_TRUE(service->log_shows("Settings reloaded (location 13)")) << service->log();
  service->terminate();
  EXPECT_EQ(service->wait_exit(10000), 0) << service->log();
}

// The service in this process, so the test can ask what it reads.
TEST_F(control_client_process_test, the_running_service_reads_the_new_password_without_a_restart) {
  base::string_t failure;
  ASSERT_TRUE(data_locations::setup(prog_mode_t(prog_mode_t::system_service), failure, true));
  service_options_t options;
  options.ipc_prefix = prefix_;
  // The command below is this process's child: its status is the test's.
  options.reap_children = false;
  service_core_t core(nullptr, true, base::upid_t(base::current_pid()), options);
  std::thread service([&] { core.run(); });
  const auto wait_until = [](const auto& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  };
  EXPECT_TRUE(wait_until([&] {
    ipc_namespace_t ns;
    return ns.open(prefix_, true) &&
           ns.find(ipc_role_service, service_core_t::any_sub_id).is_valid();
  }));
  // Asked on the service's own thread, as its session hosts would.
  const auto in_use = [&] {
    std::promise<bool> answer;
    core.scheduler().post_call(base::ret_method_t<void>([&] {
      permission_profiles_t profiles(core.provider());
      answer.set_value(profiles.is_password_in_use(base::string_t(strong_password)));
    }));
    return answer.get_future().get();
  };
  EXPECT_FALSE(in_use());

  const run_result_t result = run({"--set-password"}, std::string(strong_password) + "\n");
  EXPECT_EQ(result.code(), 0) << result.err << " (wait status " << result.status << ")";
  EXPECT_TRUE(wait_until(in_use));

  core.stop(0);
  service.join();
  data_locations::reset();
}

}  // namespace
}  // namespace app
