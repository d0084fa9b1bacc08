/*
 * Checks the local endpoint against real files in temporary folders. The first fixture joins two
 * endpoints, one serving "src" and one receiving into "dst", and follows jobs through notices that
 * ops_t records, because jobs end asynchronously. The second drives a single endpoint under a
 * substituted home folder, where most browsing answers land in a pane_t before the call returns.
 * Tests that need to see blocks in flight put a held_source_t between the two sides and pump it by
 * hand.
 */
#include "filetransfer/local_file_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "base/crypto/digest.h"
#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"
#include "filetransfer/endpoint_test_util.h"
#include "filetransfer/walk_test_util.h"
#include "platform/home_dir.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::client_t;
using test::held_source_t;
using test::ops_t;
using test::pane_t;

constexpr std::uint32_t block = receive_job_t::block_size;

// A file that cannot be opened reads as an empty string, so comparing with "" does not prove that
// the file exists.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A fixed seed gives the same bytes on every run, and different seeds keep files of equal size
// apart, so blocks mixed up between files would show.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& byte : out) byte = static_cast<char>(generator());
  return out;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file below the folder that is not a directory, relative names.
std::set<std::string> files_below(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // is_directory follows links, so the link test comes first: a link to a folder is listed as an
    // entry, and the iterator does not descend into it.
    if (entry.is_symlink() || !entry.is_directory())
      out.insert(entry.path().lexically_relative(folder).string());
  }
  return out;
}

bool has_temporary(const std::string& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().ends_with(".part")) return true;
  }
  return false;
}

// Uses lstat, so a link reports its own mode and not its target's. The mask keeps the set-id and
// sticky bits beside the permissions, so a set-id bit that was carried over would be noticed.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

time_t mtime_of(const std::string& path) {
  struct stat status {};
  ::lstat(path.c_str(), &status);
  return status.st_mtime;
}

// Two endpoints whose current folders are "src" and "dst" of a fresh
// temporary folder; the destination's notices are recorded.
class endpoints_t : public ::testing::Test {
 protected:
  // The folders have to be made before they are entered, since change_dir refuses a path that is
  // not there.
  void SetUp() override {
    src_dir = dir / "src";
    dst_dir = dir / "dst";
    test::make_dir(src_dir);
    test::make_dir(dst_dir);
    enter(source, src_dir);
    enter(destination, dst_dir);
    destination.add_listener(&ops);
  }
  // The listener goes first, so no notice reaches ops while the endpoints shut down. Both are
  // stopped explicitly because the destructor logs an error for an endpoint that is still running.
  void TearDown() override {
    destination.remove_listener(&ops);
    destination.stop();
    source.stop();
  }
  void enter(local_file_transfer_t& endpoint, const std::string& path) {
    pane_t pane;
    // change_dir answers before it returns, so the pane can be read at once.
    endpoint.change_dir(&pane, path.c_str());
    ASSERT_EQ(pane.changed_result, 0);
  }
  // Returns the job's number in the signed form that the ops_t helpers are called with here. Each
  // endpoint counts its own jobs from 0.
  std::int32_t copy(file_transfer_t& from, const std::vector<std::string>& names) {
    return static_cast<std::int32_t>(
        destination.receive_into(&from, test::name_list(names), dst_dir.c_str()));
  }

  base::test::temp_dir_t dir;
  std::string src_dir;
  std::string dst_dir;
  local_file_transfer_t source;
  local_file_transfer_t destination;
  ops_t ops;
};

// Covers a nested tree in one job: contents, empty folders, modes, times, and the limits on blocks
// in flight and files open at once.
TEST_F(endpoints_t, a_tree_arrives_byte_exact_with_times_and_masked_modes_within_the_limits) {
  // A fixed mask makes the expected modes independent of the environment the test runs in.
  const mode_t old_mask = ::umask(022);
  test::make_dir(src_dir + "/tree");
  test::make_dir(src_dir + "/tree/empty_folder");
  test::make_dir(src_dir + "/tree/a");
  test::make_dir(src_dir + "/tree/a/b");
  // The sizes pick out the edges: no block at all, exactly one, a short last block of 17 bytes,
  // and an exact multiple with no remainder.
  std::map<std::string, std::string> contents = {
      {"tree/empty", ""},
      {"tree/one_block", random_bytes(block, 1)},
      {"tree/a/large", random_bytes(20 * block + 17, 2)},
      {"tree/a/b/deep", random_bytes(3 * block, 3)},
  };
  for (int i = 0; i < 12; ++i) {
    contents["tree/a/small" + std::to_string(i)] = random_bytes(100 + i, 10 + i);
  }
  for (const auto& [name, bytes] : contents) write_file(src_dir + "/" + name, bytes);
  ::chmod((src_dir + "/tree/a/large").c_str(), 04777);
  ::chmod((src_dir + "/tree/one_block").c_str(), 0640);
  // The first time is the access time and the second the modification time; only the second is
  // compared below.
  struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
  ::utimensat(AT_FDCWD, (src_dir + "/tree/a/b/deep").c_str(), times, 0);

  held_source_t held(source);
  const std::int32_t job = copy(held, {"tree"});
  // The predicate polls with 0ms because pump has to keep passing blocks on; a real wait inside it
  // would hold up the very job it waits for.
  ASSERT_TRUE(held.pump([&] { return static_cast<bool>(ops.wait_end(job, 0ms)); }));
  const file_op_ref_t end = ops.wait_end(job);
  ::umask(old_mask);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  // Only files are counted: 4 named ones and 12 small ones make 16, and the four folders add
  // nothing.
  EXPECT_EQ(end->done_count, contents.size());
  EXPECT_EQ(end->failed_count, 0u);

  for (const auto& [name, bytes] : contents) {
    EXPECT_EQ(read_all(dst_dir + "/" + name), bytes) << name;
  }
  // Comparing the number of files catches leftovers in the destination, and also a missing
  // "tree/empty", which read_all could not tell from an empty file.
  EXPECT_EQ(files_below(dst_dir).size(), contents.size());
  EXPECT_TRUE(fs::is_directory(dst_dir + "/tree/empty_folder"));
  // 04777 under the mask 022 leaves 0755, and the set-user-id bit is not carried over. 0640 has no
  // bits in the mask and arrives unchanged.
  EXPECT_EQ(mode_of(dst_dir + "/tree/a/large"), 0755u);
  EXPECT_EQ(mode_of(dst_dir + "/tree/one_block"), 0640u);
  EXPECT_EQ(mtime_of(dst_dir + "/tree/a/b/deep"), 1200000000);
  // The large file filled the window; twelve small files never opened more
  // than the limit at once.
  EXPECT_EQ(held.max_in_flight, static_cast<int>(receive_job_t::window));
  EXPECT_GE(held.max_open, 2);
  EXPECT_LE(held.max_open, static_cast<int>(receive_job_t::open_limit));
  EXPECT_EQ(held.open_files, 0);
  // Every file was read to its end: the source holds no descriptor.
  EXPECT_EQ(source.source_sets().open_count(), 0u);
}

// The two entry points differ on an empty selection: receive returns before it makes a job, while
// receive_into makes one that has to end by itself.
TEST_F(endpoints_t, receive_starts_nothing_for_an_empty_selection_and_receive_into_ends_its_job) {
  destination.receive(&source, test::name_list({}));
  EXPECT_EQ(destination.running_jobs(), 0u);
  const std::int32_t job = copy(source, {});
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 5);
  // This can be checked right after the end notice, because retire takes the job off the list
  // before it publishes.
  EXPECT_EQ(destination.running_jobs(), 0u);
}

// No block is ever read for such a job, so its end cannot depend on a last block arriving.
TEST_F(endpoints_t, a_job_of_folders_only_ends) {
  test::make_dir(src_dir + "/f");
  test::make_dir(src_dir + "/f/g");
  const file_op_ref_t end = ops.wait_end(copy(source, {"f"}));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  EXPECT_TRUE(fs::is_directory(dst_dir + "/f/g"));
  EXPECT_EQ(destination.running_jobs(), 0u);
}

// The decision for the conflict of the job waiting now.
file_op_ref_t decision_of(ops_t& ops, std::int32_t job, std::size_t nth = 1) {
  // nth counts the job's decision notices from 1, so asking for the next number waits for a new
  // question and does not return the old one.
  return ops.wait_event(job, local_file_transfer_t::event_receive_decision, nth);
}

// All four files exist on both sides. Decision 1 keeps "old a" and decision 2 replaces b; for c
// decision 2 is given for all, so d is replaced without a question and the job asks three times.
TEST_F(endpoints_t, existing_files_are_skipped_or_replaced_per_file_and_for_all) {
  for (const char* name : {"a", "b", "c", "d"}) {
    write_file(src_dir + "/" + name, std::string("new ") + name);
    write_file(dst_dir + "/" + name, std::string("old ") + name);
  }
  const std::int32_t job = copy(source, {"a", "b", "c", "d"});
  file_op_ref_t asked = decision_of(ops, job, 1);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "a");
  ASSERT_TRUE(asked->target());
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 1, false));
  asked = decision_of(ops, job, 2);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "b");
  // A decision about another file than the one asked about changes nothing.
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id() + 1, 2, false));
  // decide_receive returned true because the job exists, yet b is still waiting: no third question
  // has been asked.
  EXPECT_EQ(ops.count(job, local_file_transfer_t::event_receive_decision), 2u);
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 2, false));
  asked = decision_of(ops, job, 3);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "c");
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 2, true));
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  // The skipped file counts as done too: a was kept, b, c and d were replaced.
  EXPECT_EQ(end->done_count, 4u);
  EXPECT_EQ(ops.count(job, local_file_transfer_t::event_receive_decision), 3u);
  EXPECT_EQ(read_all(dst_dir + "/a"), "old a");
  EXPECT_EQ(read_all(dst_dir + "/b"), "new b");
  EXPECT_EQ(read_all(dst_dir + "/c"), "new c");
  EXPECT_EQ(read_all(dst_dir + "/d"), "new d");
  EXPECT_FALSE(has_temporary(dst_dir));
}

TEST_F(endpoints_t, skip_for_all_passes_over_every_existing_file_without_asking) {
  write_file(src_dir + "/a", "new a");
  write_file(src_dir + "/b", "new b");
  write_file(src_dir + "/c", "new c");
  write_file(dst_dir + "/a", "old a");
  write_file(dst_dir + "/c", "old c");
  // a and c exist already and b does not, so the job asks about a, copies b, and applies the
  // earlier answer to c.
  const std::int32_t job = copy(source, {"a", "b", "c"});
  const file_op_ref_t asked = decision_of(ops, job);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 1, true));
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->done_count, 3u);
  // Only the five bytes of "new b" count. The skipped a and c raise done_count to 3 but add no
  // bytes.
  EXPECT_EQ(end->done_bytes, 5u);
  EXPECT_EQ(ops.count(job, local_file_transfer_t::event_receive_decision), 1u);
  EXPECT_EQ(read_all(dst_dir + "/a"), "old a");
  EXPECT_EQ(read_all(dst_dir + "/b"), "new b");
  EXPECT_EQ(read_all(dst_dir + "/c"), "old c");
}

// Both folders exist in the destination. Decision 2 on m merges the source's contents into it, and
// decision 1 on s passes over everything below it.
TEST_F(endpoints_t, an_existing_folder_is_merged_into_or_skipped_with_its_subtree_counted_done) {
  for (const char* top : {"m", "s"}) {
    test::make_dir(src_dir + "/" + top);
    test::make_dir(src_dir + "/" + top + "/inner");
    write_file(src_dir + "/" + top + "/x", "xx");
    write_file(src_dir + "/" + top + "/inner/y", "yyy");
    test::make_dir(dst_dir + "/" + top);
  }
  const std::int32_t job = copy(source, {"m", "s"});
  file_op_ref_t asked = decision_of(ops, job, 1);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "m");
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 2, false));
  asked = decision_of(ops, job, 2);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "s");
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 1, false));
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  // Two files merged into m; s/inner, s/x and s/inner/y passed over as done.
  EXPECT_EQ(end->done_count, 5u);
  // Here the subtree passed over does add its bytes: 2 and 3 copied into m, and 2 and 3 counted
  // for s.
  EXPECT_EQ(end->done_bytes, 10u);
  EXPECT_EQ(read_all(dst_dir + "/m/inner/y"), "yyy");
  EXPECT_EQ(files_below(dst_dir + "/s").size(), 0u);
}

// Both jobs have the same source, selection and folder. Answering the first with a replace makes
// decide_receive cancel the second.
TEST_F(endpoints_t, a_replace_decision_cancels_the_duplicate_job) {
  write_file(src_dir + "/f", "new");
  write_file(dst_dir + "/f", "old");
  const std::int32_t first = copy(source, {"f"});
  const std::int32_t second = copy(source, {"f"});
  const file_op_ref_t asked = decision_of(ops, first);
  // The second job has to be at its own question before the first is answered; otherwise the test
  // would not show a waiting job being cancelled.
  ASSERT_TRUE(decision_of(ops, second));
  ASSERT_TRUE(asked && asked->current());
  EXPECT_TRUE(destination.decide_receive(first, asked->current()->entry_id(), 2, false));
  const file_op_ref_t other = ops.wait_end(second);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->state(), 6);
  const file_op_ref_t end = ops.wait_end(first);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  EXPECT_EQ(read_all(dst_dir + "/f"), "new");
  EXPECT_EQ(destination.running_jobs(), 0u);
}

// Cancels in the middle of a replacement, when part of the new file is already on disk.
TEST_F(endpoints_t, a_cancelled_replace_keeps_the_original_and_leaves_no_temporary) {
  write_file(src_dir + "/big", random_bytes(40 * block, 7));
  write_file(dst_dir + "/big", "original");
  held_source_t held(source);
  const std::int32_t job = copy(held, {"big"});
  const file_op_ref_t asked = decision_of(ops, job);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_TRUE(destination.decide_receive(job, asked->current()->entry_id(), 2, false));
  // A few blocks through, then the job is cancelled with more in flight.
  held.pump([] { return false; }, 20s, 3);
  // The new bytes are gathered in a ".part" file, which is why "big" can still hold the original
  // when the job is cancelled.
  EXPECT_TRUE(has_temporary(dst_dir));
  EXPECT_TRUE(destination.cancel_job(job));
  // The first call retired the job, so its number is no longer found.
  EXPECT_FALSE(destination.cancel_job(job));
  // Lets answers still under way arrive after the cancel; they must not bring the temporary file
  // back.
  held.pump([] { return false; }, 50ms);
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 6);
  EXPECT_EQ(read_all(dst_dir + "/big"), "original");
  EXPECT_FALSE(has_temporary(dst_dir));
  // The source was told, and keeps no descriptor of the file.
  EXPECT_EQ(held.closed.size(), 1u);
  EXPECT_EQ(source.source_sets().open_count(), 0u);
}

// Each endpoint is source and destination at the same time, so their threads call into each other.
// If either held its lock during such a call, the two could block each other and the jobs would
// not end.
TEST_F(endpoints_t, two_endpoints_copy_into_each_other_at_once) {
  test::make_dir(src_dir + "/up");
  test::make_dir(dst_dir + "/down");
  for (int i = 0; i < 30; ++i) {
    write_file(src_dir + "/up/f" + std::to_string(i), random_bytes(3 * block + i, i));
    write_file(dst_dir + "/down/f" + std::to_string(i), random_bytes(2 * block + i, 100 + i));
  }
  // Each endpoint numbers its own jobs, so both jobs here are number 0 and have to be followed by
  // separate listeners.
  ops_t back;
  source.add_listener(&back);
  const std::int32_t down = copy(source, {"up"});
  const std::int32_t up = static_cast<std::int32_t>(
      source.receive_into(&destination, test::name_list({"down"}), src_dir.c_str()));
  const file_op_ref_t one = ops.wait_end(down);
  const file_op_ref_t other = back.wait_end(up);
  // Removed before the assertions: a failing ASSERT returns from the test, and the endpoint would
  // be left with a pointer to a destroyed local.
  source.remove_listener(&back);
  ASSERT_TRUE(one && other);
  EXPECT_EQ(one->done_count, 30u);
  EXPECT_EQ(other->done_count, 30u);
  EXPECT_EQ(read_all(dst_dir + "/up/f29"), read_all(src_dir + "/up/f29"));
  EXPECT_EQ(read_all(src_dir + "/down/f7"), read_all(dst_dir + "/down/f7"));
}

TEST_F(endpoints_t, hostile_names_write_nothing_outside_the_destination) {
  // A source that names entries as a peer could: absolute, "..", empty
  // components, a NUL inside, and a path through a link to outside.
  const std::string outside = dir / "outside";
  test::make_dir(outside);
  ::symlink(outside.c_str(), (dst_dir + "/link").c_str());
  write_file(src_dir + "/payload", "evil");
  write_file(src_dir + "/good", "good");

  // Sits between the job and the real source. prepare remembers the job's client and passes on its
  // own, whose on_prepared swaps in the altered list and hands that to the job. Other calls go
  // through held_source_t unchanged.
  class renaming_source_t : public held_source_t {
   public:
    using held_source_t::held_source_t;
    void prepare(::app::file_transfer_client_t* client, const name_list_t& selection) override {
      real_client = client;
      held_source_t::prepare(this_client(), selection);
    }
    ::app::file_transfer_client_t* this_client() { return &renamer; }
    struct renamer_t : ::app::file_transfer_client_t {
      renaming_source_t* owner = nullptr;
      void on_prepared(std::int32_t result, const entry_list_t& entries) override {
        entry_list_t hostile = make_entry_list();
        // The entries arrive in the order of the selection: the front one is "payload", whose
        // copies get the odd names, and the back one is "good", which keeps its own.
        const file_info_t payload = entries->front();
        for (const char* name : {"/tmp/korvane-hostile", "../escaped", "a//b", "link/inside",
                                 "link", "sub/../../escaped"}) {
          file_info_t entry = payload;
          entry.name = name;
          hostile->push_back(entry);
        }
        file_info_t nul = payload;
        // The length is given because the text contains a NUL; without it the name would end after
        // "x".
        nul.name = base::string_t(base::string_t::native, "x\0y", 3);
        hostile->push_back(nul);
        hostile->push_back(entries->back());
        owner->real_client->on_prepared(result, hostile);
      }
      void on_block(std::int32_t, std::uint32_t, std::uint64_t, std::uint32_t,
                    const base::auto_blob_t&) override {}
      void on_deleted(std::int32_t, std::uint32_t) override {}
    } renamer;
    ::app::file_transfer_client_t* real_client = nullptr;
  } hostile(source);
  hostile.renamer.owner = &hostile;

  const std::int32_t job = copy(hostile, {"payload", "good"});
  // "link" exists as a link: a conflict, skipped for all.
  ASSERT_TRUE(hostile.pump([&] {
    // Event 5 is event_receive_decision. The wait of 0ms only looks whether the question is there,
    // so that pump can go on.
    if (const file_op_ref_t asked = ops.wait_event(job, 5, 1, 0ms)) {
      if (ops.count(job, 5) == 1 && asked->current()) {
        destination.decide_receive(job, asked->current()->entry_id(), 1, true);
      }
    }
    return static_cast<bool>(ops.wait_end(job, 0ms));
  }));
  const file_op_ref_t end = ops.wait_end(job);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  // Five of the six listed names are refused, and so is the one with the NUL, which makes 6.
  // "link" is a skipped conflict and "good" is copied.
  EXPECT_EQ(end->failed_count, 6u);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists("/tmp/korvane-hostile"));
  EXPECT_FALSE(fs::exists(dir / "escaped"));
  // The link is listed as an entry itself, so this also shows that it was neither replaced nor
  // followed.
  EXPECT_EQ(files_below(dst_dir), (std::set<std::string>{"good", "link"}));
  EXPECT_TRUE(fs::is_symlink(dst_dir + "/link"));
  EXPECT_EQ(read_all(dst_dir + "/good"), "good");
}

// The browsing operations of one endpoint.
class endpoint_t : public ::testing::Test {
 protected:
  // The home folder has to be substituted before the endpoint is made, because its constructor
  // takes the home as the first current folder.
  void SetUp() override {
    home = dir / "home";
    test::make_dir(home);
    platform::set_process_identity_override(platform::process_identity_t{4321, 4321});
    platform::set_home_dir_source([this](const std::string&) { return home; });
    endpoint = std::make_unique<local_file_transfer_t>();
  }
  // The endpoint goes before the substitutions are undone, so it never sees the real home folder.
  // The home source captures the fixture and must not outlive it.
  void TearDown() override {
    endpoint->stop();
    endpoint.reset();
    platform::set_home_dir_source(nullptr);
    platform::set_process_identity_override(std::nullopt);
  }
  // Returns the path the endpoint reported. After a refusal that is the folder it stayed in, which
  // lets a test check both with one call.
  std::string change(const std::string& path, std::int32_t expected = 0) {
    pane_t pane;
    endpoint->change_dir(&pane, path.c_str());
    EXPECT_EQ(pane.changed_result, expected) << path;
    return pane.changed_path;
  }

  base::test::temp_dir_t dir;
  std::string home;
  std::unique_ptr<local_file_transfer_t> endpoint;
};

TEST_F(endpoint_t, change_dir_and_go_to_reach_children_places_and_the_root) {
  EXPECT_EQ(std::string(endpoint->current_dir().c_str()), home);
  test::make_dir(home + "/child");
  write_file(home + "/plain", "x");
  EXPECT_EQ(change("child"), home + "/child");
  EXPECT_EQ(change("missing", base::io_no_such_directory), home + "/child");
  // "plain" exists but is a file, so it is refused just like a missing folder.
  EXPECT_EQ(change("../plain", base::io_no_such_directory), home + "/child");
  EXPECT_EQ(change("~"), home);
  // Blanks and quotes around the path and a slash at its end are dropped, and "~" stands for the
  // home folder.
  EXPECT_EQ(change(" \"~/child/\" "), home + "/child");
  // A backslash is a character of a Linux name, not a separator.
  test::make_dir(home + "/child/back\\slash");
  EXPECT_EQ(change("~/child/back\\slash"), home + "/child/back\\slash");
  EXPECT_EQ(change("~/child"), home + "/child");
  EXPECT_EQ(change("/"), "/");
  EXPECT_EQ(change(""), "/");

  pane_t pane;
  endpoint->go_to(&pane, file_transfer_t::place_parent);
  // The root is its own parent, so going up from it is not an error.
  EXPECT_EQ(pane.changed_path, "/");
  endpoint->go_to(&pane, file_transfer_t::place_home);
  EXPECT_EQ(pane.changed_path, home);
  change("child");
  endpoint->go_to(&pane, file_transfer_t::place_parent);
  // parent_of resolves links while change_dir keeps the path as given, so this step has to be
  // compared with the canonical home.
  EXPECT_EQ(pane.changed_path, fs::canonical(home).string());
  // Before the data locations are set up the Desktop is unknown: the root.
  endpoint->go_to(&pane, file_transfer_t::place_desktop);
  EXPECT_EQ(pane.changed_path, "/");
  change(home + "/child");
  // Cleared first, so that a place the endpoint does not know can be seen to give no answer; the
  // folder must not change either.
  pane.changed_path.clear();
  endpoint->go_to(&pane, 99);
  EXPECT_EQ(pane.changed_path, "");
  endpoint->report_current_dir(&pane);
  EXPECT_EQ(pane.current, home + "/child");
}

// The home shortcut is expanded, but shell syntax in a path is plain text. The file "made" would
// appear only if one of the touch commands had run.
TEST_F(endpoint_t, change_dir_runs_no_command_hidden_in_the_path) {
  change(home);
  const std::string marker = home + "/made";
  for (const std::string& path : {"$(touch " + marker + ")", "`touch " + marker + "`",
                                  "~/$(touch " + marker + ")", "x; touch " + marker}) {
    change(path, base::io_no_such_directory);
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(files_below(home).size(), 0u);
}

// Single names keep both operations inside the current folder, and an existing target is refused,
// not overwritten.
TEST_F(endpoint_t, create_dir_and_rename_take_single_names_and_refuse_existing_targets) {
  change(home);
  pane_t pane;
  for (const char* bad : {"a/b", ".", "..", ""}) {
    endpoint->create_dir(&pane, bad);
    EXPECT_EQ(pane.created, base::io_invalid_parameter) << bad;
    // "fine" does not exist, but the answer is still io_invalid_parameter: names are checked
    // before the disk is touched, on either side of the rename.
    endpoint->rename(&pane, bad, "fine");
    EXPECT_EQ(pane.renamed, base::io_invalid_parameter) << bad;
    endpoint->rename(&pane, "fine", bad);
    EXPECT_EQ(pane.renamed, base::io_invalid_parameter) << bad;
  }
  endpoint->create_dir(&pane, "made");
  EXPECT_EQ(pane.created, 0);
  endpoint->create_dir(&pane, "made");
  EXPECT_EQ(pane.created, base::io_already_exists);
  write_file(home + "/one", "1");
  write_file(home + "/two", "2");
  endpoint->rename(&pane, "one", "two");
  EXPECT_EQ(pane.renamed, base::io_already_exists);
  // The refused rename left the target's contents alone, and "one" is still there for the next
  // step.
  EXPECT_EQ(read_all(home + "/two"), "2");
  endpoint->rename(&pane, "one", "three");
  EXPECT_EQ(pane.renamed, 0);
  EXPECT_EQ(read_all(home + "/three"), "1");
  endpoint->rename(&pane, "one", "four");
  EXPECT_EQ(pane.renamed, base::io_file_not_found);
  // A backslash is part of a Linux name, never a separator.
  endpoint->create_dir(&pane, "a\\b");
  EXPECT_EQ(pane.created, 0);
  endpoint->rename(&pane, "three", "c\\d");
  EXPECT_EQ(pane.renamed, 0);
  EXPECT_EQ(read_all(home + "/c\\d"), "1");
  EXPECT_TRUE(fs::is_directory(home + "/a\\b"));
  // "one" became "three" and then "c\d"; "made" and "a\b" are folders and so are not listed.
  EXPECT_EQ(files_below(home), (std::set<std::string>{"two", "c\\d"}));
}

TEST_F(endpoint_t, preparations_number_entries_apart_and_blocks_are_read_in_turn) {
  change(home);
  const std::string bytes = random_bytes(3 * 1000 + 123, 5);
  write_file(home + "/f", bytes);
  test::make_dir(home + "/d");
  write_file(home + "/d/g", "g");
  client_t client;
  const std::vector<file_info_t> first = client.prepare_on(*endpoint, test::name_list({"f"}));
  const std::vector<file_info_t> second = client.prepare_on(*endpoint, test::name_list({"d"}));
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  // Numbering goes on from one preparation to the next: "f" takes 1000, then "d" and "d/g" take
  // 1001 and 1002.
  EXPECT_EQ(first[0].entry_id(), local_file_transfer_t::first_file_id);
  EXPECT_EQ(second[0].entry_id(), local_file_transfer_t::first_file_id + 1);
  EXPECT_EQ(second[1].entry_id(), local_file_transfer_t::first_file_id + 2);

  // Plain blocks, then the same file again as digests.
  const std::uint32_t id = first[0].entry_id();
  // 3123 bytes in steps of 1000 make four blocks, the last of 123 bytes. The fifth call comes
  // after the end and has to be refused.
  for (int i = 0; i < 5; ++i) endpoint->read_block(id, 1000, 0, &client);
  const std::vector<file_info_t> again = client.prepare_on(*endpoint, test::name_list({"f"}));
  const std::uint32_t digest_id = again[0].entry_id();
  // Flag 2 asks for the MD5 digest of each block in place of its bytes; the file still advances by
  // the block's own length.
  for (int i = 0; i < 4; ++i) endpoint->read_block(digest_id, 1000, 2, &client);
  ASSERT_EQ(client.blocks.size(), 9u);
  // The offset in an answer is the position after the block, so the short last one gives 3123 and
  // not 4000.
  const std::uint64_t offsets[] = {1000, 2000, 3000, 3123};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(client.blocks[i].result, 0);
    EXPECT_EQ(client.blocks[i].offset, offsets[i]);
    EXPECT_EQ(client.blocks[i].data, bytes.substr(i * 1000, 1000));
    // The five plain answers take places 0 to 4, so the digests start at 5.
    const client_t::block_t& digest = client.blocks[5 + i];
    EXPECT_EQ(digest.offset, offsets[i]);
    const base::auto_blob_t expected =
        base::md5(bytes.data() + i * 1000, static_cast<std::uint32_t>(offsets[i] - i * 1000));
    EXPECT_EQ(digest.data, std::string(reinterpret_cast<const char*>(expected.data()), 16));
  }
  // Read to its end, the file left its set.
  EXPECT_EQ(client.blocks[4].result, base::io_invalid_handle);
  EXPECT_EQ(endpoint->source_sets().open_count(), 0u);
}

TEST_F(endpoint_t, unknown_ids_oversized_blocks_and_unreadable_entries_are_refused) {
  change(home);
  client_t client;
  // File numbers start at 1000, so 5 was never handed out. Each call here has to fail without side
  // effects.
  endpoint->read_block(5, 100, 0, &client);
  EXPECT_EQ(endpoint->delete_file(5, &client), base::io_invalid_handle);
  endpoint->close_file(5);
  EXPECT_FALSE(endpoint->decide_receive(7, 1, 1, false));
  EXPECT_FALSE(endpoint->decide_delete(7, 1, false));
  EXPECT_FALSE(endpoint->cancel_job(7));

  write_file(home + "/f", "abc");
  test::make_dir(home + "/d");
  ASSERT_EQ(::mkfifo((home + "/pipe").c_str(), 0600), 0);
  const std::vector<file_info_t> prepared =
      client.prepare_on(*endpoint, test::name_list({"f", "d", "pipe"}));
  ASSERT_EQ(prepared.size(), 3u);
  // A request one byte over max_block is refused, but the file stays in its set, so close_file
  // below still finds it.
  endpoint->read_block(prepared[0].entry_id(), source_sets_t::max_block + 1, 0, &client);
  endpoint->read_block(prepared[1].entry_id(), 10, 0, &client);
  // A FIFO with no writer would hold a blocking open for ever.
  endpoint->read_block(prepared[2].entry_id(), 10, 0, &client);
  endpoint->close_file(prepared[0].entry_id());
  endpoint->read_block(prepared[0].entry_id(), 10, 0, &client);
  // Only the reads answer the client: one for the unknown number, one each for the oversized
  // block, the folder and the pipe, and one after the close.
  ASSERT_EQ(client.blocks.size(), 5u);
  EXPECT_EQ(client.blocks[0].result, base::io_invalid_handle);
  EXPECT_EQ(client.blocks[1].result, base::io_invalid_parameter);
  EXPECT_EQ(client.blocks[2].result, base::io_invalid_parameter);
  EXPECT_EQ(client.blocks[3].result, base::io_invalid_parameter);
  EXPECT_EQ(client.blocks[4].result, base::io_invalid_handle);
}

TEST_F(endpoint_t, source_sets_and_descriptors_stay_bounded) {
  // Room for two sets and two open descriptors, so the third set already pushes out the oldest.
  source_sets_t sets(2, 2);
  for (int i = 0; i < 4; ++i) write_file(home + "/f" + std::to_string(i), "0123456789");
  std::uint32_t next = 1;
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 4; ++i) {
    entry_list_t list = make_entry_list();
    file_info_t entry(("f" + std::to_string(i)).c_str());
    entry.size = 10;
    list->push_back(entry);
    sets.add(home.c_str(), list, next);
    ids.push_back(list->front().entry_id());
  }
  // The two oldest sets went.
  EXPECT_EQ(sets.set_count(), 2u);
  EXPECT_EQ(sets.read(ids[0], 4, 0).result, base::io_invalid_handle);
  EXPECT_EQ(sets.read(ids[1], 4, 0).result, base::io_invalid_handle);
  // Three files read in turn through two descriptors keep their positions.
  source_sets_t few(8, 2);
  entry_list_t list = make_entry_list();
  for (const char* name : {"f0", "f1", "f2"}) list->push_back(file_info_t(name));
  few.add(home.c_str(), list, next);
  for (const file_info_t& entry : *list) EXPECT_EQ(few.read(entry.id, 4, 0).offset, 4u);
  // Three files were read but only two descriptors are open, so at least one was closed in
  // between.
  EXPECT_EQ(few.open_count(), 2u);
  // The next read of f0 goes on at 4 and ends at 8, whether or not its descriptor had to be opened
  // again.
  EXPECT_EQ(few.read(list->front().id, 4, 0).offset, 8u);
  const source_sets_t::block_t last = few.read(list->front().id, 4, 0);
  // Ten bytes read in fours end in a block of two: the position is 10, not 12, and the data is
  // "89".
  EXPECT_EQ(last.offset, 10u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(last.data.data()), last.data.size()), "89");
}

// Runs two delete jobs on one endpoint, numbered 0 and 1, and answers their questions as a user
// would.
TEST_F(endpoint_t, delete_jobs_remove_contents_first_keep_or_delete_and_count_failures) {
  change(home);
  test::make_dir(home + "/a");
  write_file(home + "/a/b", "b");
  write_file(home + "/keep", "k");
  ops_t ops;
  endpoint->add_listener(&ops);
  endpoint->delete_files(test::name_list({"a", "keep"}));
  // Last entry first: "keep", kept; then a/b and a, deleted for all.
  file_op_ref_t asked = ops.wait_event(0, local_file_transfer_t::event_delete_decision, 1);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "keep");
  EXPECT_TRUE(endpoint->decide_delete(0, 1, false));
  asked = ops.wait_event(0, local_file_transfer_t::event_delete_decision, 2);
  ASSERT_TRUE(asked && asked->current());
  EXPECT_EQ(std::string(asked->current()->name.c_str()), "a/b");
  EXPECT_TRUE(endpoint->decide_delete(0, 2, true));
  file_op_ref_t end = ops.wait_end(0);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 4);
  // a/b and a were deleted; the kept file does not count as done.
  EXPECT_EQ(end->done_count, 2u);
  EXPECT_EQ(files_below(home), (std::set<std::string>{"keep"}));
  EXPECT_FALSE(fs::exists(home + "/a"));

  // A folder that gained a file after it was listed cannot go: counted.
  test::make_dir(home + "/c");
  write_file(home + "/c/d", "d");
  endpoint->delete_files(test::name_list({"c"}));
  // The question shows that the folder has been walked, so the file written next is one the job
  // does not know of.
  asked = ops.wait_event(1, local_file_transfer_t::event_delete_decision, 1);
  ASSERT_TRUE(asked);
  write_file(home + "/c/late", "l");
  EXPECT_TRUE(endpoint->decide_delete(1, 2, true));
  end = ops.wait_end(1);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->state(), 5);
  // c/d was deleted and counts as done, while c still holds "late" and counts as the one failure.
  EXPECT_EQ(end->done_count, 1u);
  EXPECT_EQ(end->failed_count, 1u);
  EXPECT_EQ(files_below(home + "/c"), (std::set<std::string>{"late"}));
  // ops is a local of this test while the endpoint lives until TearDown, so the listener must not
  // stay registered.
  endpoint->remove_listener(&ops);
}

}  // namespace
}  // namespace app
