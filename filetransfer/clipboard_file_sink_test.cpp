/*
 * Drives the sink against a real folder in a temporary directory. The fixture opens that folder,
 * make() creates a sink below it that records acknowledged indexes in acks_, and give() hands over
 * blocks as text. What reached the disk is read back by path, apart from the sink's own
 * descriptor.
 */
#include "filetransfer/clipboard_file_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/error/io_result.h"
#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

using sink_t = clipboard_file_sink_t;
using state_t = sink_t::state_t;

class clipboard_file_sink_test_t : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = dir_.path() + "/paste";
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { ::close(fd_); }

  std::unique_ptr<sink_t> make(const char* name, std::uint64_t size) {
    std::int32_t error = base::io_ok;
    auto sink = sink_t::create(
        fd_, name, size, [this](std::uint32_t b) { acks_.push_back(b); }, error);
    last_error_ = error;
    return sink;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(folder_ + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static state_t give(sink_t& sink, std::uint32_t block, const std::string& bytes) {
    return sink.take(block, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  base::test::temp_dir_t dir_;
  std::string folder_;
  int fd_ = -1;
  std::vector<std::uint32_t> acks_;
  std::int32_t last_error_ = base::io_ok;
};

TEST_F(clipboard_file_sink_test_t, blocks_out_of_order_are_written_and_acknowledged_in_order) {
  ASSERT_EQ(::mkdir((folder_ + "/Docs").c_str(), 0700), 0);
  auto sink = make("Docs/a.txt", 9);
  ASSERT_TRUE(sink);
  EXPECT_EQ(give(*sink, 2, "ghi"), state_t::filling);
  // With block 2 waiting this makes 6 of the 9 bytes. The resend below counts 6 - 3 + 3, so it
  // still fits.
  EXPECT_EQ(give(*sink, 1, "xxx"), state_t::filling);
  // The same block again replaces the first.
  EXPECT_EQ(give(*sink, 1, "def"), state_t::filling);
  EXPECT_TRUE(acks_.empty());
  // Block 0 closes the gap: this one call writes blocks 0, 1 and 2 and reaches 9 bytes.
  EXPECT_EQ(give(*sink, 0, "abc"), state_t::complete);
  EXPECT_EQ(acks_, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(read("Docs/a.txt"), "abcdefghi");
  // A complete file takes nothing more.
  EXPECT_EQ(give(*sink, 3, "j"), state_t::complete);
  EXPECT_EQ(read("Docs/a.txt"), "abcdefghi");
}

TEST_F(clipboard_file_sink_test_t, an_empty_file_completes_with_its_one_empty_block) {
  auto sink = make("empty", 0);
  ASSERT_TRUE(sink);
  EXPECT_EQ(give(*sink, 0, ""), state_t::complete);
  EXPECT_EQ(acks_, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(read("empty"), "");
}

TEST_F(clipboard_file_sink_test_t, blocks_outside_the_window_or_the_size_fail_the_file) {
  struct case_t {
    std::uint32_t block;
    const char* bytes;
  } cases[] = {
      {sink_t::window, "a"},  // beyond the window ahead of block 0
      {0, "abcdefghijk"},     // more than the announced ten bytes
  };
  int n = 0;
  for (const case_t& c : cases) {
    // A name of its own for each case, as a sink refuses a file that exists.
    const std::string name = "f" + std::to_string(n++);
    acks_.clear();
    auto sink = make(name.c_str(), 10);
    ASSERT_TRUE(sink);
    EXPECT_EQ(give(*sink, c.block, c.bytes), state_t::failed) << name;
    // This block would fit a fresh file; it is refused because a failure is final.
    EXPECT_EQ(give(*sink, 0, "a"), state_t::failed) << name;
    EXPECT_TRUE(acks_.empty());
    EXPECT_EQ(read(name), "") << name;
  }
  // A block written already comes again: the sender is confused.
  auto sink = make("again", 4);
  ASSERT_TRUE(sink);
  // Two of four bytes are written and block 1 is next, so a second block 0 lies behind the window.
  // The bytes on disk stay.
  EXPECT_EQ(give(*sink, 0, "ab"), state_t::filling);
  EXPECT_EQ(give(*sink, 0, "ab"), state_t::failed);
  EXPECT_EQ(read("again"), "ab");
}

TEST_F(clipboard_file_sink_test_t, hostile_names_make_nothing) {
  const std::string outside = dir_.path() + "/outside";
  // The link leads to the temporary directory, so following it for "link/outside" would make the
  // very file that access() looks for below.
  ASSERT_EQ(::symlink(dir_.path().c_str(), (folder_ + "/link").c_str()), 0);
  for (const char* name : {"/etc/x", "../outside", "a/../../outside", "a//b", "", "link/outside"}) {
    EXPECT_FALSE(make(name, 1)) << name;
    EXPECT_NE(last_error_, base::io_ok) << name;
  }
  EXPECT_NE(::access(outside.c_str(), F_OK), 0);
  // A name given twice.
  ASSERT_TRUE(make("twice", 1));
  // The first sink is destroyed by now, but its file remains and the exclusive create fails on it.
  EXPECT_FALSE(make("twice", 1));
}

}  // namespace
}  // namespace app
