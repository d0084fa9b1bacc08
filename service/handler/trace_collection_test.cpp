#include "service/handler/trace_collection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fiber/test_helpers.h"
#include "fiber/timer.h"
#include "fiber/wait.h"
#include "platform/root_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

class trace_collection_test : public platform::test::test_root_t {
 protected:
  void SetUp() override {
    test_root_t::SetUp();
    write("log/korvane.trace", "log lines\n");
    write("data/connection_trace.txt", "trace lines\n");
    fs::create_directories(root_ / "dest");
  }

  trace_request_t request() const {
    trace_request_t r;
    r.source = (root_ / "data/connection_trace.txt").string();
    r.destination = (root_ / "dest").string();
    r.uid = static_cast<std::uint32_t>(::geteuid());
    r.log_path = (root_ / "log/korvane.trace").string();
    r.allowed_sources = {r.log_path, r.source};
    r.timestamp = "20261228021500123";
    return r;
  }
  static std::string text_of(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  base::logger_t log_{"trace_collection_test"};
};

TEST_F(trace_collection_test, copies_the_trace_and_the_log_into_a_new_private_folder) {
  const std::optional<std::string> folder = collect_traces(request(), log_);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, (root_ / "dest/Korvane_Traces_20261228021500123").string());
  EXPECT_EQ(text_of(*folder + "/connection_trace.txt"), "trace lines\n");
  EXPECT_EQ(text_of(*folder + "/korvane.trace"), "log lines\n");
  struct stat info;
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((*folder + "/korvane.trace").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());
}

TEST_F(trace_collection_test, the_log_as_source_is_copied_once) {
  trace_request_t r = request();
  r.source = r.log_path;
  const std::optional<std::string> folder = collect_traces(r, log_);
  ASSERT_TRUE(folder);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(*folder)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST_F(trace_collection_test, refuses_a_premade_folder_a_link_in_its_place_and_foreign_sources) {
  const fs::path target = root_ / "dest/Korvane_Traces_20261228021500123";
  struct case_t {
    const char* what;
    std::function<void(trace_request_t&)> prepare;
  };
  const case_t cases[] = {
      {"a folder made before", [&](trace_request_t&) { fs::create_directory(target); }},
      {"a link to another directory",
       [&](trace_request_t&) {
         fs::create_directories(root_ / "elsewhere");
         fs::create_directory_symlink(root_ / "elsewhere", target);
       }},
      {"a dangling link", [&](trace_request_t&) { fs::create_symlink(root_ / "nowhere", target); }},
      {"a file that is no trace of the program",
       [&](trace_request_t& r) {
         write("etc/shadow-like", "secret\n");
         r.source = (root_ / "etc/shadow-like").string();
       }},
      {"a link to a foreign file named like a trace",
       [&](trace_request_t&) {
         write("etc/secret", "secret\n");
         fs::remove(root_ / "data/connection_trace.txt");
         fs::create_symlink(root_ / "etc/secret", root_ / "data/connection_trace.txt");
       }},
      {"a missing destination",
       [&](trace_request_t& r) { r.destination = (root_ / "missing").string(); }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::remove(target, ignored);
    fs::remove_all(root_ / "elsewhere", ignored);
    fs::remove(root_ / "data/connection_trace.txt", ignored);
    write("data/connection_trace.txt", "trace lines\n");
    trace_request_t r = request();
    c.prepare(r);
    EXPECT_FALSE(collect_traces(r, log_));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere/korvane.trace"));
    EXPECT_FALSE(fs::exists(root_ / "elsewhere/connection_trace.txt"));
  }
}

TEST_F(trace_collection_test, another_users_directory_is_refused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to own a directory for another user";
  ASSERT_EQ(::chown((root_ / "dest").c_str(), 4321, 4321), 0);
  ASSERT_EQ(::chmod((root_ / "dest").c_str(), 0755), 0);
  trace_request_t r = request();
  r.uid = 1234;
  EXPECT_FALSE(collect_traces(r, log_));
  // Its own directory is fine, and the copies are its own.
  ASSERT_EQ(::chown((root_ / "dest").c_str(), 1234, 1234), 0);
  const std::optional<std::string> folder = collect_traces(r, log_);
  ASSERT_TRUE(folder);
  struct stat info;
  ASSERT_EQ(::stat((*folder + "/connection_trace.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1234u);
}

// A collection's copies block their own thread only: the fiber that asked
// goes on (its timer fires while the work is held), then hears the folder.
TEST(trace_collector, the_work_runs_beside_the_fiber_and_its_folder_comes_back) {
  base::logger_t log("trace_collector_test");
  fiber::test::run_in_fiber([&] {
    std::atomic<bool> release{false};
    std::atomic<bool> started{false};
    std::thread::id worker;
    const std::thread::id asker = std::this_thread::get_id();
    trace_collector_t collector(
        [&]() -> std::optional<std::string> {
          worker = std::this_thread::get_id();
          started = true;
          // Held until the fiber has run on; bounded all the same.
          for (int i = 0; i < 1000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return std::string("/dest/Korvane_Traces_x");
        },
        log);
    fiber::timer_t tick;
    tick.start(20);
    std::optional<std::string> folder;
    bool ticked = false;
    fiber::timer_t bound;
    bound.start(10000);
    const fiber::wait_end_t end = fiber::wait_for(
        [&](const fiber::msg_ref_t& msg) {
          if (fiber::msg_match<fiber::timer_t::expired_t>(&tick, msg)) {
            // The work is still held: the fiber runs beside it.
            ticked = started && !release;
            release = true;
            return fiber::step_t::handled;
          }
          if (auto* collected = fiber::msg_cast<traces_collected_msg_t>(msg)) {
            EXPECT_EQ(collected->collector, &collector);
            folder = collected->folder;
            return fiber::step_t::done;
          }
          return fiber::step_t::set_aside;
        },
        &bound);
    ASSERT_EQ(end, fiber::wait_end_t::done);
    EXPECT_TRUE(ticked);
    EXPECT_NE(worker, asker);
    EXPECT_EQ(folder, std::optional<std::string>("/dest/Korvane_Traces_x"));
  });
}

// A collector that goes first waits for its work and posts nothing.
TEST(trace_collector, one_destroyed_early_waits_for_its_work_and_posts_nothing) {
  base::logger_t log("trace_collector_test");
  fiber::test::run_in_fiber([&] {
    std::atomic<bool> done{false};
    {
      trace_collector_t collector(
          [&]() -> std::optional<std::string> {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
            return std::nullopt;
          },
          log);
    }
    EXPECT_TRUE(done);
    fiber::timer_t bound;
    bound.start(200);
    const fiber::wait_end_t end = fiber::wait_for(
        [&](const fiber::msg_ref_t& msg) {
          return fiber::msg_cast<traces_collected_msg_t>(msg) ? fiber::step_t::done
                                                              : fiber::step_t::set_aside;
        },
        &bound);
    EXPECT_EQ(end, fiber::wait_end_t::timeout);
  });
}

TEST(trace_collection, base_names) {
  EXPECT_EQ(path_base_name("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(path_base_name("plain.txt"), "plain.txt");
  EXPECT_EQ(path_base_name("/a/dir/"), "");
}

}  // namespace
}  // namespace app
