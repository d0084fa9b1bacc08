// The session's end: A's backend ends and B's service goes on; a killed
// backend ends B's copy at once.

#include "e2e/two_machines/two_machines_test_util.h"

namespace e2e {
namespace {

TEST_F(two_machines_test, the_session_end_ends_a_backend_and_leaves_b_service_running) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend == nullptr || !s.b_frontend->running())
    GTEST_SKIP() << "no frontend runs on B (the stages above)";
  const bool session_ran = s.session_running;
  // A stop of B's frontend ends its session the normal way.
  s.b_frontend->signal(SIGTERM);
  const std::optional<int> status = s.b_frontend->wait_exit(15000);
  ASSERT_TRUE(status.has_value()) << session_report(s);
  s.session_running = false;
  if (session_ran) {
    // Failing to open is reported by status 1; a session that ran ends with 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << session_report(s);
    EXPECT_TRUE(wait_until([&] { return s.a.pids_of("--backend").empty(); }, 15000))
        << session_report(s);
  }
  // B's frontend was the last one, but the test started B's service: it
  // stays.
  EXPECT_TRUE(wait_until(
      [&] {
        return s.b.service_log().find("the service stays for the process that started it") !=
               std::string::npos;
      },
      20000))
      << session_report(s);
  EXPECT_TRUE(s.b_service->running()) << session_report(s);
}

// A's backend killed while B's file manager downloads from it: A's service
// replaces the process and tells B, whose job ends at once and leaves no
// partial file behind; B's file manager then works with the new process.
TEST_F(two_machines_test, a_killed_backend_ends_b_copy_at_once_and_its_file_manager_goes_on) {
  KV_NEED_WORLD();
  world_t& s = w();
  if (s.b_frontend != nullptr && s.b_frontend->running())
    GTEST_SKIP() << "B's frontend still runs (the stages above)";
  ASSERT_TRUE(open_b_session(s)) << session_report(s);
  ASSERT_TRUE(s.session_running) << session_report(s);
  const std::filesystem::path on_a = s.a.root() / "tmp/fm_killed";
  const std::filesystem::path into_b = s.b.root() / "tmp/fm_killed";
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(into_b);
  std::filesystem::create_directories(into_b);
  // Sparse: long enough a copy to be cut, without its bytes on disk.
  put_file(on_a / "long.bin", "");
  std::filesystem::resize_file(on_a / "long.bin", 8ull << 30);
  std::size_t at = b_output(s).size();
  ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
  ASSERT_EQ(b_wait_line(s, "fm cd", at), "fm cd 0 " + on_a.string()) << session_report(s);
  ASSERT_TRUE(b_command(s, "get " + into_b.string() + " long.bin"));
  const std::string got = b_wait_line(s, "fm get job ", at);
  ASSERT_FALSE(got.empty()) << session_report(s);
  const std::string job = got.substr(std::string("fm get job ").size());
  const auto part_written = [&] {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(into_b, failed)) {
      if (entry.is_regular_file(failed) && entry.file_size(failed) > 0) return true;
    }
    return false;
  };
  ASSERT_TRUE(wait_until(part_written, 30000)) << session_report(s);
  const std::vector<pid_t> backends = s.a.pids_of("--backend");
  ASSERT_EQ(backends.size(), 1u) << session_report(s);
  ASSERT_EQ(::kill(backends[0], SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  const std::string ended = b_wait_line(s, "fm op " + job + " receive", at, " event 2 ", 5000);
  EXPECT_NE(ended.find(" failed 1 "), std::string::npos) << ended << session_report(s);
  std::printf("[ figures ] B's copy ended %.1f s after A's backend was killed\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());
  std::string left;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(into_b, failed))
    left += entry.path().filename().string() + " ";
  EXPECT_EQ(left, "") << session_report(s);
  // The session goes on with A's new backend, and so does its file manager.
  EXPECT_TRUE(s.b_frontend->running()) << session_report(s);
  EXPECT_TRUE(wait_until(
      [&] {
        const std::vector<pid_t> now = s.a.pids_of("--backend");
        return now.size() == 1 && now[0] != backends[0];
      },
      10000))
      << session_report(s);
  bool answered = false;
  for (int i = 0; i < 10 && !answered; ++i) {
    ASSERT_TRUE(b_command(s, "cd " + on_a.string()));
    answered = b_wait_line(s, "fm cd", at, "", 2000) == "fm cd 0 " + on_a.string();
  }
  EXPECT_TRUE(answered) << session_report(s);
  s.b_frontend->signal(SIGTERM);
  EXPECT_TRUE(s.b_frontend->wait_exit(15000).has_value()) << session_report(s);
  s.session_running = false;
  std::filesystem::remove_all(on_a);
  std::filesystem::remove_all(into_b);
}

}  // namespace
}  // namespace e2e
