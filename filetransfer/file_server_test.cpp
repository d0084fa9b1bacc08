#include "filetransfer/file_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/files/temp_dir_test_util.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using steady_t = std::chrono::steady_clock;

// Re-listings start at least 500 ms apart; a report comes when its listing
// ends, which a loaded machine may delay, so the gap between two reports
// is checked with room for that.
constexpr auto report_gap = 300ms;

// Waits for a condition under the lock, bounded.
template <typename predicate_t>
bool wait_until(std::mutex& mutex, std::condition_variable& changed, predicate_t done,
                std::chrono::milliseconds bound = 10s) {
  std::unique_lock<std::mutex> hold(mutex);
  return changed.wait_for(hold, bound, done);
}

class list_recorder_t : public list_answer_t {
 public:
  explicit list_recorder_t(std::string tag = {}) : tag(std::move(tag)) {}
  void on_list(std::int32_t result, const entry_list_t& entries) override {
    std::lock_guard<std::mutex> hold(*mutex);
    order->push_back(tag);
    last_result = result;
    last_count = entries ? entries->size() : 0;
    ++calls;
    changed->notify_all();
  }
  std::string tag;
  std::mutex* mutex = nullptr;
  std::condition_variable* changed = nullptr;
  std::vector<std::string>* order = nullptr;
  std::int32_t last_result = -1;
  std::size_t last_count = 0;
  int calls = 0;
};

class worker_fixture_t : public ::testing::Test {
 protected:
  list_recorder_t& recorder(const std::string& tag) {
    recorders.push_back(std::make_unique<list_recorder_t>(tag));
    list_recorder_t& r = *recorders.back();
    r.mutex = &mutex;
    r.changed = &changed;
    r.order = &order;
    return r;
  }
  void post_list(const std::string& folder, list_recorder_t& r) {
    server.post(file_server_request_ref_t(new dir_list_request_t(folder.c_str(), "*", &r)));
  }
  void fill(const std::string& folder, int files) {
    test::make_dir(folder);
    for (int i = 0; i < files; ++i) test::make_file(folder + "/f" + std::to_string(i), 0);
  }

  base::test::temp_dir_t root;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> order;
  std::vector<std::unique_ptr<list_recorder_t>> recorders;
  file_server_t server{std::make_unique<platform::fake_dir_events_t>()};
};

TEST_F(worker_fixture_t, huge_listing_does_not_hold_back_a_small_one) {
  fill(root / "big", 3000);
  fill(root / "small", 2);
  list_recorder_t& big = recorder("big");
  list_recorder_t& small = recorder("small");
  server.start();
  post_list(root / "big", big);
  post_list(root / "small", small);
  post_list(root / "missing", recorder("missing"));
  ASSERT_TRUE(wait_until(
      mutex, changed, [&] { return order.size() == 3; }, 60s));
  EXPECT_EQ(order.back(), "big");
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(big.last_count, 3000u);
  EXPECT_EQ(small.last_count, 2u);
  EXPECT_EQ(recorders[2]->last_result, 3);
}

TEST_F(worker_fixture_t, cancel_by_listener_from_another_thread) {
  for (int i = 0; i < 4; ++i) fill(root / ("big" + std::to_string(i)), 2000);
  fill(root / "small", 1);
  list_recorder_t& doomed = recorder("doomed");
  list_recorder_t& kept = recorder("kept");
  server.start();
  for (int i = 0; i < 4; ++i) post_list(root / ("big" + std::to_string(i)), doomed);
  post_list(root / "big0", kept);
  std::thread canceller([&] { server.cancel_requests(&doomed); });
  canceller.join();
  int calls_at_return = 0;
  {
    std::lock_guard<std::mutex> hold(mutex);
    calls_at_return = doomed.calls;
  }
  ASSERT_TRUE(wait_until(
      mutex, changed, [&] { return kept.calls == 1; }, 60s));
  // Once the kept listing ended every step the worker would take is done.
  post_list(root / "small", kept);
  ASSERT_TRUE(wait_until(
      mutex, changed, [&] { return kept.calls == 2; }, 60s));
  std::lock_guard<std::mutex> hold(mutex);
  EXPECT_EQ(doomed.calls, calls_at_return);
  EXPECT_LE(doomed.calls, 1) << "at most the request stepping at the time finished";
  EXPECT_EQ(kept.last_count, 1u);
}

class endless_request_t : public file_server_request_t {
 public:
  explicit endless_request_t(std::atomic<int>& steps, std::atomic<int>& cancelled)
      : steps_(steps), cancelled_(cancelled) {}
  void step() override { steps_.fetch_add(1); }
  const void* listener() const override { return this; }
  void on_cancelled() override { cancelled_.fetch_add(1); }
  bool is_done() const override { return false; }

 private:
  std::atomic<int>& steps_;
  std::atomic<int>& cancelled_;
};

TEST_F(worker_fixture_t, stop_cancels_queued_requests_and_never_steps_them_again) {
  std::atomic<int> steps{0};
  std::atomic<int> cancelled{0};
  server.start();
  for (int i = 0; i < 3; ++i) {
    server.post(file_server_request_ref_t(new endless_request_t(steps, cancelled)));
  }
  const auto until = steady_t::now() + 10s;
  while (steps.load() < 30 && steady_t::now() < until) std::this_thread::sleep_for(1ms);
  server.stop();
  EXPECT_EQ(cancelled.load(), 3);
  const int after_stop = steps.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(steps.load(), after_stop);
  // Commands to a stopped worker return at once.
  server.refresh();
  server.cancel_requests(nullptr);
}

class change_recorder_t : public dir_content_listener_t {
 public:
  void on_dir_content_changed(const entry_list_t& added, const entry_list_t& removed,
                              const entry_list_t& modified) override {
    std::lock_guard<std::mutex> hold(mutex);
    times.push_back(steady_t::now());
    for (const auto& name : test::names_of(added)) this->added.push_back(name);
    this->removed = test::names_of(removed);
    this->modified = test::names_of(modified);
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<steady_t::time_point> times;
  std::vector<std::string> added, removed, modified;
};

TEST(file_server_watch, burst_of_fake_changes_relists_at_most_every_interval) {
  base::test::temp_dir_t root;
  auto owned = std::make_unique<platform::fake_dir_events_t>();
  platform::fake_dir_events_t* fake = owned.get();
  file_server_t server(std::move(owned));
  change_recorder_t recorder;
  server.start();
  server.watch(&recorder, "");
  EXPECT_FALSE(server.watching()) << "an empty path starts nothing";
  EXPECT_EQ(fake->starts(), 0);
  server.watch(&recorder, root.path().c_str());
  ASSERT_TRUE(server.watching());
  EXPECT_EQ(fake->path(), root.path());
  // Let the reference listing finish before anything changes.
  std::this_thread::sleep_for(100ms);
  constexpr int changes = 30;
  for (int i = 0; i < changes; ++i) {
    test::make_file(root / ("n" + std::to_string(i)));
    fake->fire();
    std::this_thread::sleep_for(40ms);
  }
  {
    std::unique_lock<std::mutex> hold(recorder.mutex);
    ASSERT_TRUE(recorder.changed.wait_for(hold, 10s, [&] {
      return recorder.added.size() >= static_cast<std::size_t>(changes);
    })) << "the last change was reported";
    EXPECT_EQ(recorder.added.size(), static_cast<std::size_t>(changes));
    EXPECT_GE(recorder.times.size(), 2u);
    for (std::size_t i = 1; i < recorder.times.size(); ++i) {
      EXPECT_GE(recorder.times[i] - recorder.times[i - 1], report_gap) << i;
    }
  }
  server.unwatch();
  EXPECT_FALSE(server.watching());
  EXPECT_FALSE(fake->is_watching());
  server.stop();
}

// Its descriptor is no open file: the worker's wait fails.
class broken_events_t : public platform::i_dir_events_t {
 public:
  bool start(const std::string&) override { return watching = true; }
  void stop() override { watching = false; }
  bool is_watching() const override { return watching; }
  int fd() const override { return 65000; }
  void drain() override {}
  bool watching = false;
};

TEST(file_server_watch, wait_error_ends_the_worker_not_the_process) {
  base::test::temp_dir_t root;
  file_server_t server(std::make_unique<broken_events_t>());
  change_recorder_t recorder;
  server.start();
  server.watch(&recorder, root.path().c_str());
  // Every command after the end returns instead of waiting for a loop that is gone.
  const auto until = steady_t::now() + 10s;
  while (server.watching() && steady_t::now() < until) {
    server.refresh();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_FALSE(server.watching()) << "the worker ended";
  server.refresh();
  server.unwatch();
  server.stop();
}

TEST(file_server_watch, real_folder_reports_growth_rename_and_burst) {
  base::test::temp_dir_t root;
  test::make_file(root / "grow", 1);
  test::make_file(root / "old", 1);
  file_server_t server;
  change_recorder_t recorder;
  server.start();
  server.watch(&recorder, root.path().c_str());
  ASSERT_TRUE(server.watching());
  std::this_thread::sleep_for(100ms);
  auto wait_reports = [&](std::size_t count) {
    std::unique_lock<std::mutex> hold(recorder.mutex);
    return recorder.changed.wait_for(hold, 10s, [&] { return recorder.times.size() >= count; });
  };
  // Asked to look with nothing changed, the sentinel calls nobody.
  server.refresh();
  std::this_thread::sleep_for(700ms);
  {
    std::lock_guard<std::mutex> hold(recorder.mutex);
    EXPECT_TRUE(recorder.times.empty());
  }
  test::make_file(root / "grow", 5000);
  ASSERT_TRUE(wait_reports(1));
  {
    std::lock_guard<std::mutex> hold(recorder.mutex);
    EXPECT_EQ(recorder.modified, std::vector<std::string>{"grow"});
    EXPECT_TRUE(recorder.added.empty());
    EXPECT_TRUE(recorder.removed.empty());
  }
  ASSERT_EQ(std::rename((root / "old").c_str(), (root / "new").c_str()), 0);
  ASSERT_TRUE(wait_reports(2));
  {
    std::lock_guard<std::mutex> hold(recorder.mutex);
    EXPECT_EQ(recorder.removed, std::vector<std::string>{"old"});
    EXPECT_EQ(recorder.added, std::vector<std::string>{"new"});
    EXPECT_TRUE(recorder.modified.empty());
    recorder.added.clear();
  }
  constexpr int burst = 40;
  for (int i = 0; i < burst; ++i) {
    test::make_file(root / ("b" + std::to_string(i)));
    std::this_thread::sleep_for(25ms);
  }
  {
    std::unique_lock<std::mutex> hold(recorder.mutex);
    ASSERT_TRUE(recorder.changed.wait_for(hold, 10s, [&] {
      return recorder.added.size() >= static_cast<std::size_t>(burst);
    })) << "the last write was reported";
    for (std::size_t i = 1; i < recorder.times.size(); ++i) {
      EXPECT_GE(recorder.times[i] - recorder.times[i - 1], report_gap) << i;
    }
  }
  server.stop();
}

}  // namespace
}  // namespace app
