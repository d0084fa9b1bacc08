#include "filetransfer/receive_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "filetransfer/null_file_transfer.h"
#include "filetransfer/walk_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t block = receive_job_t::block_size;

// A source whose answers the test gives by hand: preparations and block
// requests wait until answered.
class scripted_source_t : public null_file_transfer_t {
 public:
  struct request_t {
    std::uint32_t id;
    std::uint32_t length;
    std::uint32_t flags;
  };

  // An entry of `size` bytes named `name`, numbered from 1.
  void add(const std::string& name, std::uint64_t size, bool folder = false) {
    file_info_t entry(name.c_str());
    entry.size = size;
    if (folder) entry.attributes |= file_info_t::attribute_directory;
    entry.set_id(static_cast<std::uint32_t>(entries.size() + 1));
    entries.push_back(entry);
  }
  void answer_prepare() {
    entry_list_t list = make_entry_list();
    for (const file_info_t& entry : entries) list->push_back(entry);
    client->on_prepared(0, list);
  }
  // Answers the oldest request with `size` bytes of `byte` at its place.
  request_t answer_next(std::uint32_t size = block, char byte = 'x') {
    const request_t request = take();
    offsets[request.id] += size;
    client->on_block(0, request.id, offsets[request.id], request.flags, bytes(size, byte));
    return request;
  }
  request_t take() {
    EXPECT_FALSE(requests.empty());
    const request_t request = requests.front();
    requests.pop_front();
    return request;
  }
  // Answers every request, whole blocks up to each entry's size.
  void answer_all(int bound = 100000) {
    while (!requests.empty() && --bound > 0) {
      const request_t request = requests.front();
      const std::uint64_t size = entries[request.id - 1].size;
      const std::uint64_t left = size - std::min(size, offsets[request.id]);
      answer_next(static_cast<std::uint32_t>(std::min<std::uint64_t>(left, block)));
    }
  }
  static base::auto_blob_t bytes(std::uint32_t size, char byte) {
    base::auto_blob_t data(size);
    if (size != 0) std::memset(data.data(), byte, size);
    return data;
  }
  std::size_t in_flight(std::uint32_t id) const {
    std::size_t count = 0;
    for (const request_t& request : requests) count += request.id == id;
    return count;
  }

  void prepare(file_transfer_client_t* asker, const name_list_t&) override { client = asker; }
  void read_block(std::uint32_t id, std::uint32_t length, std::uint32_t flags,
                  file_transfer_client_t* asker) override {
    client = asker;
    requests.push_back({id, length, flags});
  }
  void close_file(std::uint32_t id) override { closed.insert(id); }
  void report_files(std::uint32_t event, const file_progress_list_t& items) override {
    for (const file_progress_ref_t& item : items) reports.emplace_back(event, item->name.c_str());
  }

  std::vector<file_info_t> entries;
  file_transfer_client_t* client = nullptr;
  std::deque<request_t> requests;
  std::map<std::uint32_t, std::uint64_t> offsets;
  std::set<std::uint32_t> closed;
  std::vector<std::pair<std::uint32_t, std::string>> reports;
};

class listener_t : public i_receive_job_listener_t {
 public:
  void on_started(receive_job_t&) override { ++started; }
  void on_finished(receive_job_t& job) override {
    ++finished;
    end = job.op();
  }
  void on_progress(receive_job_t&) override {}
  void on_failed(receive_job_t& job, std::int32_t code) override {
    failed = code;
    end = job.op();
  }
  void on_decision_needed(receive_job_t&) override { ++decisions; }
  int started = 0;
  int finished = 0;
  std::int32_t failed = -1;
  int decisions = 0;
  file_op_ref_t end;
};

std::size_t count_of(const std::vector<std::pair<std::uint32_t, std::string>>& reports,
                     std::uint32_t event) {
  std::size_t count = 0;
  for (const auto& report : reports) count += report.first == event;
  return count;
}

class receive_job_fixture_t : public ::testing::Test {
 protected:
  void start() {
    job = std::make_shared<receive_job_t>(&source, &listener, test::name_list({"x"}),
                                          dir.path().c_str(), 3);
    job->start();
    source.answer_prepare();
  }
  std::set<std::string> names_in_dir() {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      out.insert(entry.path().filename().string());
    }
    return out;
  }

  base::test::temp_dir_t dir;
  scripted_source_t source;
  listener_t listener;
  std::shared_ptr<receive_job_t> job;
};

TEST_F(receive_job_fixture_t, windows_and_open_files_stay_within_their_limits) {
  source.add("empty", 0);
  source.add("one", block);
  source.add("twenty", 20 * block);
  for (int i = 0; i < 11; ++i) source.add("small" + std::to_string(i), 10);
  start();
  // Ten files opened, one request each; the others wait.
  EXPECT_EQ(source.requests.size(), receive_job_t::open_limit);
  source.answer_next(0);      // empty: complete with its first reply
  source.answer_next(block);  // one: complete, nothing more asked
  EXPECT_EQ(source.in_flight(2), 0u);
  source.answer_next(block);  // twenty: the window opens
  EXPECT_EQ(source.in_flight(3), receive_job_t::window);
  source.answer_all();
  ASSERT_EQ(listener.finished, 1);
  EXPECT_EQ(listener.end->state(), 4);
  EXPECT_EQ(listener.end->done_count, 14u);
  EXPECT_EQ(fs::file_size(dir / "twenty"), 20u * block);
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
  EXPECT_EQ(fs::file_size(dir / "one"), block);
  EXPECT_EQ(names_in_dir().size(), 14u);
  EXPECT_EQ(count_of(source.reports, file_transfer_t::report_started), 14u);
  EXPECT_EQ(count_of(source.reports, file_transfer_t::report_finished), 14u);
  // Every file was read to its end: nothing to close at the source.
  EXPECT_TRUE(source.closed.empty());
}

TEST_F(receive_job_fixture_t, replies_that_do_not_fit_the_request_fail_only_their_file) {
  struct case_t {
    const char* what;
    std::function<void(scripted_source_t&, std::uint32_t id)> reply;
    // Whether the source may still hold the file open.
    bool closed_at_source;
  };
  const case_t cases[] = {
      {"larger than asked",
       [](scripted_source_t& s, std::uint32_t id) {
         s.client->on_block(0, id, block + 1, 0, scripted_source_t::bytes(block + 1, 'a'));
       },
       true},
      {"ending before its offset",
       [](scripted_source_t& s, std::uint32_t id) {
         s.client->on_block(0, id, 5, 0, scripted_source_t::bytes(10, 'a'));
       },
       true},
      {"with a digest not asked for",
       [](scripted_source_t& s, std::uint32_t id) {
         s.client->on_block(0, id, 16, 2, scripted_source_t::bytes(16, 'a'));
       },
       true},
      {"a failed read at the source",
       [](scripted_source_t& s, std::uint32_t id) {
         s.client->on_block(base::io_file_not_found, id, 0, 0, base::auto_blob_t());
       },
       false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    base::test::temp_dir_t here;
    scripted_source_t s;
    listener_t l;
    s.add("bad", 3 * block);
    s.add("good", 100);
    auto j = std::make_shared<receive_job_t>(&s, &l, test::name_list({"bad", "good"}),
                                             here.path().c_str(), 1);
    j->start();
    s.answer_prepare();
    ASSERT_EQ(s.requests.size(), 2u);
    const scripted_source_t::request_t first = s.take();
    ASSERT_EQ(first.id, 1u);
    c.reply(s, first.id);
    // A block for a file never asked about is dropped.
    s.client->on_block(0, 77, 10, 0, scripted_source_t::bytes(10, 'z'));
    s.answer_all();
    ASSERT_EQ(l.finished, 1);
    EXPECT_EQ(l.end->done_count, 1u);
    EXPECT_EQ(l.end->failed_count, 1u);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(here.path())) {
      left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"good"}));
    EXPECT_EQ(fs::file_size(here / "good"), 100u);
    // The source is told to let go of a file it may still hold open.
    EXPECT_EQ(s.closed.count(1u), c.closed_at_source ? 1u : 0u);
  }
}

TEST_F(receive_job_fixture_t, short_blocks_grown_and_shrunk_files_never_stall_the_job) {
  source.add("short", 3 * block);
  source.add("grown", 100);
  source.add("shrunk", 2 * block);
  start();
  ASSERT_EQ(source.requests.size(), 3u);
  // "short": every reply shorter than asked; the job asks again each time
  // nothing is left in flight, until the listed size is there.
  source.answer_next(block);
  ASSERT_EQ(source.in_flight(1), 2u);
  source.answer_next(150);    // grown: more than listed, complete at once
  source.answer_next(block);  // shrunk: first block
  for (int i = 0; i < 40 && source.in_flight(1) != 0; ++i) {
    while (!source.requests.empty() && source.requests.front().id != 1) {
      source.requests.push_back(source.requests.front());
      source.requests.pop_front();
    }
    source.answer_next(block / 4);
  }
  // "shrunk" ended early at the source: its next read fails.
  const scripted_source_t::request_t last = source.take();
  EXPECT_EQ(last.id, 3u);
  source.client->on_block(base::io_invalid_handle, 3, 0, 0, base::auto_blob_t());
  ASSERT_EQ(listener.finished, 1);
  EXPECT_EQ(listener.end->done_count, 2u);
  EXPECT_EQ(listener.end->failed_count, 1u);
  // Replies in flight when the listed size was reached are kept.
  EXPECT_GE(fs::file_size(dir / "short"), 3u * block);
  EXPECT_EQ(fs::file_size(dir / "grown"), 150u);
  EXPECT_FALSE(fs::exists(dir / "shrunk"));
}

TEST_F(receive_job_fixture_t, a_missing_destination_fails_the_job_at_its_start) {
  job = std::make_shared<receive_job_t>(&source, &listener, test::name_list({"x"}),
                                        (dir / "missing").c_str(), 3);
  job->start();
  EXPECT_EQ(listener.started, 1);
  EXPECT_EQ(listener.failed, base::io_file_not_found);
  ASSERT_TRUE(listener.end);
  EXPECT_EQ(listener.end->state(), 5);
  EXPECT_EQ(source.client, nullptr);
}

TEST_F(receive_job_fixture_t,
       closing_a_running_job_aborts_its_files_and_removes_their_temporaries) {
  source.add("a", 5 * block);
  source.add("b", 5 * block);
  start();
  source.answer_next(block);
  EXPECT_EQ(names_in_dir().size(), 1u);  // a's temporary
  job->close();
  EXPECT_TRUE(names_in_dir().empty());
  EXPECT_EQ(count_of(source.reports, file_transfer_t::report_aborted), 2u);
  EXPECT_EQ(source.closed, (std::set<std::uint32_t>{1u, 2u}));
  // Late replies change nothing.
  source.answer_all();
  EXPECT_TRUE(names_in_dir().empty());
  EXPECT_EQ(listener.finished, 0);
}

TEST_F(receive_job_fixture_t, same_operation_needs_the_same_destination_and_names) {
  const auto make = [&](std::vector<std::string> names, const std::string& where) {
    return std::make_shared<receive_job_t>(&source, &listener, test::name_list(names),
                                           where.c_str(), 1);
  };
  const auto base_job = make({"a", "b"}, dir.path());
  EXPECT_TRUE(base_job->is_same_operation(*make({"b", "a"}, dir.path())));
  EXPECT_FALSE(base_job->is_same_operation(*make({"a"}, dir.path())));
  EXPECT_FALSE(base_job->is_same_operation(*make({"a", "c"}, dir.path())));
  EXPECT_FALSE(base_job->is_same_operation(*make({"a", "b"}, dir / "other")));
}

}  // namespace
}  // namespace app
