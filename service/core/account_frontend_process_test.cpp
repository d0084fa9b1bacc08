// The real executable as a user's service at the loopback test relay's
// account server and as that user's frontend without a window: the
// frontend's "account" commands sign the user in by derived proof and out
// again through the service, its account listener hears the record's
// change, and the record lands in the user's owner-only "user.conf".

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "service/core/service_process_test_util.h"
#include "service/core/support_queue_test_util.h"
#include "testing/test_relay.h"

namespace app {
namespace {

int lines_equal(const std::string& text, const std::string& wanted) {
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line))
    if (line == wanted) ++count;
  return count;
}

class account_frontend_process_test : public test::ipc_test_t {
 protected:
  void TearDown() override {
    // What the processes' inter-process calls left under this run's prefix.
    test::forget_rpc_table(prefix_);
    ipc_test_t::TearDown();
  }
  std::string file_text(const std::filesystem::path& path) const {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

TEST_F(account_frontend_process_test, the_frontends_commands_sign_in_and_out_through_the_service) {
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  ::testing::account_server_t::account_t ann;
  ann.name = "ann@example.org";
  ann.password = "pw of ann";
  ann.method = 3;
  relay.accounts().add_account(ann);
  test::prepare_process_root(root_);
  std::filesystem::create_directories(root_ / "etc/korvane");
  std::ofstream(root_ / "etc/korvane/system.conf", std::ios::trunc)
      << relay.client_settings_text("r1") << "tq.tqnet.listen_socket=0\n";
  test::service_process_t service(root_.string(), prefix_.c_str());
  ASSERT_TRUE(service.log_shows("registered as", 20000)) << service.log();

  test::process_console_t console(root_ / "frontend.out");
  test::role_process_t frontend(root_.string(), prefix_.c_str(), {"--frontend"}, console.input(),
                                {}, console.output());
  ASSERT_TRUE(service.log_shows("(frontend)", 20000)) << service.log();
  // With no token stored, the frontend's start makes sure nobody is signed in.
  ASSERT_NE(console.line_starting("account logout"), "") << console.text() << service.log();

  ASSERT_TRUE(console.say("account login ann@example.org pw of ann"));
  ASSERT_NE(console.line_starting("account login ann@example.org"), "")
      << console.text() << service.log();
  EXPECT_NE(console.text().find("account info ann@example.org"), std::string::npos);
  // By derived proof: the server got a proof and never the password.
  bool proved = false;
  for (const ::testing::account_request_t& request : relay.accounts().requests()) {
    if (!request.proof.empty()) proved = true;
    EXPECT_TRUE(request.password.empty());
  }
  EXPECT_TRUE(proved);
  const ::testing::bytes_t token = relay.accounts().last_token();
  ASSERT_TRUE(relay.accounts().token_valid(token));
  // The record is the user's alone.
  const std::filesystem::path user_conf = root_ / "etc/korvane/user.conf";
  EXPECT_NE(file_text(user_conf).find("tq.account.info"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(user_conf.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const int logouts = lines_equal(console.text(), "account logout");
  ASSERT_TRUE(console.say("account logout"));
  for (int i = 0; i < 1000 && lines_equal(console.text(), "account logout") <= logouts; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GT(lines_equal(console.text(), "account logout"), logouts) << console.text();
  for (int i = 0; i < 1000 && relay.accounts().token_valid(token); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(relay.accounts().token_valid(token));

  frontend.signal(SIGTERM);
  EXPECT_EQ(frontend.wait_exit(20000), 0) << console.text();
  for (const std::string& text : {service.log(), console.text(), frontend.log()})
    EXPECT_EQ(text.find("pw of ann"), std::string::npos);
  service.terminate();
  EXPECT_EQ(service.wait_exit(10000), 0) << service.log();
}

}  // namespace
}  // namespace app
