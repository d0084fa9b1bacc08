#include "filetransfer/directory_sentinel.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <utility>

#include "base/files/temp_dir_test_util.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

// Runs every posted request to its end at once; cancel drops queued ones.
class inline_poster_t : public request_poster_t {
 public:
  void post(const file_server_request_ref_t& request) override { queue.push_back(request); }
  void cancel_requests(const void* listener) override {
    std::erase_if(queue,
                  [&](const file_server_request_ref_t& r) { return r->listener() == listener; });
    ++cancels;
  }
  void run_all() {
    for (int guard = 0; !queue.empty() && guard < 100000; ++guard) {
      file_server_request_ref_t request = queue.front();
      queue.pop_front();
      request->step();
      if (!request->is_done()) queue.push_back(request);
    }
  }
  std::deque<file_server_request_ref_t> queue;
  int cancels = 0;
};

class change_recorder_t : public dir_content_listener_t {
 public:
  void on_dir_content_changed(const entry_list_t& added, const entry_list_t& removed,
                              const entry_list_t& modified) override {
    ++calls;
    this->added = test::names_of(added);
    this->removed = test::names_of(removed);
    this->modified = test::names_of(modified);
  }
  int calls = 0;
  std::vector<std::string> added, removed, modified;
};

using names_t = std::vector<std::string>;

TEST(directory_sentinel, reports_grown_renamed_and_nothing_when_unchanged) {
  base::test::temp_dir_t root;
  test::make_file(root / "grow", 1);
  test::make_file(root / "old");
  test::make_file(root / "still");
  inline_poster_t poster;
  change_recorder_t recorder;
  directory_sentinel_t sentinel(&poster);
  sentinel.watch(root.path().c_str(), &recorder);
  EXPECT_EQ(sentinel.state(), directory_sentinel_t::first_pending);
  poster.run_all();
  EXPECT_EQ(sentinel.state(), directory_sentinel_t::idle);
  EXPECT_EQ(recorder.calls, 0);

  sentinel.refresh();
  poster.run_all();
  EXPECT_EQ(recorder.calls, 0) << "no difference calls nobody";

  test::make_file(root / "grow", 100);
  sentinel.refresh();
  poster.run_all();
  EXPECT_EQ(recorder.calls, 1);
  EXPECT_EQ(recorder.modified, names_t{"grow"});
  EXPECT_TRUE(recorder.added.empty());
  EXPECT_TRUE(recorder.removed.empty());

  ASSERT_EQ(std::rename((root / "old").c_str(), (root / "new").c_str()), 0);
  sentinel.refresh();
  poster.run_all();
  EXPECT_EQ(recorder.calls, 2);
  EXPECT_EQ(recorder.removed, names_t{"old"});
  EXPECT_EQ(recorder.added, names_t{"new"});
  EXPECT_TRUE(recorder.modified.empty());

  // A folder that vanished lists empty: every known entry is removed.
  base::test::temp_dir_t gone_root;
  test::make_file(gone_root / "a");
  sentinel.watch(gone_root.path().c_str(), &recorder);
  poster.run_all();
  ASSERT_EQ(::unlink((gone_root / "a").c_str()), 0);
  ASSERT_EQ(::rmdir(gone_root.path().c_str()), 0);
  sentinel.refresh();
  poster.run_all();
  EXPECT_EQ(recorder.calls, 3);
  EXPECT_EQ(recorder.removed, names_t{"a"});
}

TEST(directory_sentinel, watch_again_cancels_pending_and_no_listener_no_refresh) {
  base::test::temp_dir_t first;
  base::test::temp_dir_t second;
  test::make_file(first / "one");
  test::make_file(second / "two");
  inline_poster_t poster;
  change_recorder_t recorder;
  directory_sentinel_t sentinel(&poster);
  sentinel.watch(first.path().c_str(), &recorder);
  sentinel.watch(second.path().c_str(), &recorder);
  EXPECT_EQ(poster.cancels, 1);
  EXPECT_EQ(poster.queue.size(), 1u);
  poster.run_all();
  test::make_file(second / "three");
  sentinel.refresh();
  poster.run_all();
  EXPECT_EQ(recorder.added, names_t{"three"});
  EXPECT_TRUE(recorder.removed.empty()) << "the first folder's listing was dropped";

  sentinel.set_listener(nullptr);
  sentinel.refresh();
  EXPECT_TRUE(poster.queue.empty());
}

}  // namespace
}  // namespace app
