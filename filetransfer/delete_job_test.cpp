#include "filetransfer/delete_job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "filetransfer/directory_walker.h"
#include "filetransfer/relative_path.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

// An owner over a folder on disk: answers come from a queue the test runs,
// or at once when told so.
class folder_owner_t : public i_delete_job_owner_t {
 public:
  enum answer_t { answer_queued, answer_at_once, answer_unknown_id };

  explicit folder_owner_t(const std::string& folder) : folder_(folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
  }
  ~folder_owner_t() override { ::close(fd_); }

  void prepare(file_transfer_client_t* client, const name_list_t& names) override {
    entry_list_t list = make_entry_list();
    if (names && names->size() != 0) {
      directory_walker_t walker(folder_.c_str(), "*", list, names, true);
      int steps = 0;
      while (!walker.step() && ++steps < 10000) {
      }
    }
    std::uint32_t id = 100;
    for (file_info_t& entry : *list) {
      entry.set_id(id);
      names_[id++] = entry.name.c_str();
    }
    tasks_.push_back([client, list] { client->on_prepared(0, list); });
  }
  std::int32_t delete_file(std::uint32_t id, file_transfer_client_t* client) override {
    const auto found = names_.find(id);
    if (found == names_.end() || answer == answer_unknown_id) return base::io_invalid_handle;
    const std::string name = found->second;
    if (answer == answer_at_once) return remove(name);
    tasks_.push_back([this, client, id, name] { client->on_deleted(remove(name), id); });
    return base::io_async_operation;
  }
  void cancel_client_requests(file_transfer_client_t* /*client*/) override {
    ++cancels;
    tasks_.clear();
  }

  bool run_one() {
    if (tasks_.empty()) return false;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    return true;
  }

  answer_t answer = answer_queued;
  std::set<std::string> fail_names;
  int cancels = 0;

 private:
  std::int32_t remove(const std::string& name) {
    if (fail_names.count(name) != 0) return base::io_access_denied;
    return remove_entry_at(fd_, name.c_str());
  }

  std::string folder_;
  int fd_ = -1;
  std::map<std::uint32_t, std::string> names_;
  std::deque<std::function<void()>> tasks_;
};

struct recorder_t : i_delete_job_listener_t {
  void on_started(delete_job_t& /*job*/) override { ++started; }
  void on_finished(delete_job_t& /*job*/) override { ++finished; }
  void on_progress(delete_job_t& /*job*/) override {}
  void on_decision_needed(delete_job_t& job) override {
    waiting = true;
    asked.emplace_back(job.op()->current() ? job.op()->current()->name.c_str() : "?");
  }
  int started = 0;
  int finished = 0;
  bool waiting = false;
  std::vector<std::string> asked;
};

struct decision_t {
  std::int32_t decision;
  bool for_all;
};

// Runs the job to its end, deciding each asked entry from `decisions`
// (delete, one at a time, when not named).
void run(delete_job_t& job, folder_owner_t& owner, recorder_t& recorder,
         const std::map<std::string, decision_t>& decisions) {
  job.start();
  for (int step = 0; step < 1000 && recorder.finished == 0; ++step) {
    if (owner.run_one()) continue;
    if (!recorder.waiting) break;
    recorder.waiting = false;
    const auto found = decisions.find(recorder.asked.back());
    const decision_t chosen =
        found != decisions.end() ? found->second : decision_t{delete_job_t::decision_delete, false};
    job.decide(chosen.decision, chosen.for_all);
  }
  EXPECT_EQ(recorder.finished, 1) << "job did not finish";
}

// top/{a/{b/{c}, d, l -> outside}, e} and outside/{keep}.
class delete_tree_t : public ::testing::Test {
 protected:
  void SetUp() override { build(); }
  // Afresh for every row of a table.
  void build() {
    std::filesystem::remove_all(root / "top");
    std::filesystem::remove_all(root / "outside");
    for (const char* dir : {"top", "top/a", "top/a/b", "outside"}) test::make_dir(root / dir);
    for (const char* file : {"top/a/b/c", "top/a/d", "top/e", "outside/keep"}) {
      test::make_file(root / file);
    }
    ASSERT_EQ(::symlink((root / "outside").c_str(), (root / "top/a/l").c_str()), 0);
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(std::filesystem::symlink_status(root / name));
  }
  std::set<std::string> left() const {
    std::set<std::string> out;
    for (const char* name : {"a", "a/b", "a/b/c", "a/d", "a/l", "e"}) {
      if (exists("top/" + std::string(name))) out.insert(name);
    }
    return out;
  }

  base::test::temp_dir_t root;
};

TEST_F(delete_tree_t, decisions_counts_and_end_state) {
  constexpr std::int32_t keep = delete_job_t::decision_keep;
  constexpr std::int32_t del = delete_job_t::decision_delete;
  struct row_t {
    const char* label;
    std::map<std::string, decision_t> decisions;
    std::size_t asked;
    std::set<std::string> left;
    std::uint32_t done;
    std::uint32_t failed;
    std::uint8_t state;
  };
  const std::vector<row_t> rows = {
      {"each deleted", {}, 6, {}, 6, 0, 4},
      {"delete for all at the first", {{"e", {del, true}}}, 1, {}, 6, 0, 4},
      {"keep for all at the first",
       {{"e", {keep, true}}},
       1,
       {"a", "a/b", "a/b/c", "a/d", "a/l", "e"},
       0,
       0,
       4},
      {"passed over", {{"e", {7, false}}}, 6, {"e"}, 5, 0, 4},
      // Passing over for all is not deleting for all.
      {"passed over for all",
       {{"e", {7, true}}},
       1,
       {"a", "a/b", "a/b/c", "a/d", "a/l", "e"},
       0,
       0,
       4},
      // The kept file leaves its folders not empty: both fail, the rest go.
      {"kept content", {{"a/b/c", {keep, false}}}, 6, {"a", "a/b", "a/b/c"}, 3, 2, 5},
  };
  for (const row_t& row : rows) {
    build();
    folder_owner_t owner(root / "top");
    recorder_t recorder;
    {
      delete_job_t job(&owner, &recorder, test::name_list({"a", "e"}), "top", 3);
      run(job, owner, recorder, row.decisions);
      EXPECT_EQ(recorder.started, 1) << row.label;
      EXPECT_EQ(recorder.asked.size(), row.asked) << row.label;
      EXPECT_EQ(left(), row.left) << row.label;
      EXPECT_EQ(job.op()->kind(), file_op_t::kind_delete);
      EXPECT_EQ(job.op()->id(), 3);
      EXPECT_EQ(job.op()->files, 3u) << row.label;
      // The link to a folder is listed as one.
      EXPECT_EQ(job.op()->folders, 3u) << row.label;
      EXPECT_EQ(job.op()->done_count, row.done) << row.label;
      EXPECT_EQ(job.op()->failed_count, row.failed) << row.label;
      EXPECT_EQ(job.op()->state(), row.state) << row.label;
      if (row.failed != 0) {
        EXPECT_EQ(job.op()->error, base::io_dir_not_empty) << row.label;
      }
    }
    // Through a link only the link goes.
    EXPECT_TRUE(exists("outside/keep")) << row.label;
    EXPECT_GE(owner.cancels, 2) << row.label;
  }
}

TEST_F(delete_tree_t, contents_are_asked_for_before_their_folder) {
  folder_owner_t owner(root / "top");
  recorder_t recorder;
  delete_job_t job(&owner, &recorder, test::name_list({"a", "e"}), "top", 1);
  run(job, owner, recorder, {});
  ASSERT_EQ(recorder.asked.size(), 6u);
  const auto position = [&](const std::string& name) {
    return std::find(recorder.asked.begin(), recorder.asked.end(), name) - recorder.asked.begin();
  };
  for (const char* inner : {"a/b", "a/d", "a/l"}) EXPECT_LT(position(inner), position("a"));
  EXPECT_LT(position("a/b/c"), position("a/b"));
}

TEST_F(delete_tree_t, owner_answers_given_at_once_keep_the_job_going) {
  struct row_t {
    folder_owner_t::answer_t answer;
    std::set<std::string> fail;
    std::uint32_t done;
    std::uint32_t failed;
    std::uint8_t state;
    std::int32_t error;
  };
  const std::vector<row_t> rows = {
      {folder_owner_t::answer_at_once, {}, 6, 0, 4, 0},
      {folder_owner_t::answer_at_once, {"e"}, 5, 1, 5, base::io_access_denied},
      {folder_owner_t::answer_queued, {"a/d"}, 4, 2, 5, base::io_dir_not_empty},
      // Not deleted is not done, whatever the reason.
      {folder_owner_t::answer_unknown_id, {}, 0, 6, 5, base::io_invalid_handle},
  };
  for (const row_t& row : rows) {
    build();
    folder_owner_t owner(root / "top");
    owner.answer = row.answer;
    owner.fail_names = row.fail;
    recorder_t recorder;
    delete_job_t job(&owner, &recorder, test::name_list({"a", "e"}), "top", 2);
    run(job, owner, recorder, {{"e", {delete_job_t::decision_delete, true}}});
    EXPECT_EQ(job.op()->done_count, row.done) << row.answer;
    EXPECT_EQ(job.op()->failed_count, row.failed) << row.answer;
    EXPECT_EQ(job.op()->state(), row.state) << row.answer;
    EXPECT_EQ(job.op()->error, row.error) << row.answer;
  }
}

TEST_F(delete_tree_t, an_empty_list_finishes_at_once) {
  folder_owner_t owner(root / "top");
  recorder_t recorder;
  delete_job_t job(&owner, &recorder, make_name_list(), "top", 1);
  run(job, owner, recorder, {});
  EXPECT_TRUE(recorder.asked.empty());
  EXPECT_EQ(job.op()->state(), 4);
  EXPECT_EQ(job.op()->files + job.op()->folders, 0u);
}

TEST_F(delete_tree_t, cancel_ends_the_job_and_later_answers_change_nothing) {
  folder_owner_t owner(root / "top");
  recorder_t recorder;
  delete_job_t job(&owner, &recorder, test::name_list({"a", "e"}), "top", 1);
  job.start();
  ASSERT_TRUE(owner.run_one());
  ASSERT_TRUE(recorder.waiting);
  job.decide(delete_job_t::decision_delete, false);
  job.cancel();
  job.cancel();
  EXPECT_EQ(recorder.finished, 1);
  EXPECT_EQ(job.op()->state(), 6);
  EXPECT_FALSE(owner.run_one());
  job.on_deleted(0, 100);
  job.decide(delete_job_t::decision_delete, true);
  EXPECT_EQ(job.op()->done_count, 0u);
  EXPECT_EQ(job.op()->state(), 6);
  EXPECT_EQ(recorder.finished, 1);
  EXPECT_EQ(left().size(), 6u);
}

TEST_F(delete_tree_t, answers_for_other_entries_are_ignored) {
  folder_owner_t owner(root / "top");
  recorder_t recorder;
  delete_job_t job(&owner, &recorder, test::name_list({"e"}), "top", 1);
  job.start();
  ASSERT_TRUE(owner.run_one());
  // Waiting for a decision, not an answer.
  job.on_deleted(0, 100);
  job.on_deleted(0, 555);
  EXPECT_EQ(job.op()->done_count, 0u);
  EXPECT_EQ(recorder.finished, 0);
  job.decide(delete_job_t::decision_delete, false);
  job.on_deleted(0, 555);
  EXPECT_EQ(recorder.finished, 0);
  ASSERT_TRUE(owner.run_one());
  EXPECT_EQ(recorder.finished, 1);
  EXPECT_EQ(job.op()->done_count, 1u);
  EXPECT_FALSE(exists("top/e"));
}

}  // namespace
}  // namespace app
