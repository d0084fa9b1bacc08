#include "session/incoming/backend/chat_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/root_test_util.h"

namespace app {
namespace {

using lines_t = std::vector<std::string>;

class chat_input_test : public platform::test::test_root_t {
 protected:
  std::string path() const { return (root_ / "chat_input.txt").string(); }
  void append(const std::string& text) {
    std::ofstream(path(), std::ios::app) << text;
    ::chmod(path().c_str(), 0600);
  }
};

// Whole lines only, each once, from where the last poll stopped; the file
// may appear late; an overlong line is dropped alone.
TEST_F(chat_input_test, gives_each_appended_whole_line_once) {
  chat_input_file_t input(path());
  EXPECT_EQ(input.poll(), lines_t{});  // not there yet
  append("first line\nsecond ä✓\npart");
  EXPECT_EQ(input.poll(), (lines_t{"first line", "second ä✓"}));
  EXPECT_EQ(input.poll(), lines_t{});
  append(" of the third\n" + std::string(5000, 'x') + "\nafter it\n");
  EXPECT_EQ(input.poll(), (lines_t{"part of the third", "after it"}));
  EXPECT_FALSE(input.refused());
}

// A new backend starts where the file ends: lines typed for an earlier
// session, such as a permission switch, are not sent again.
TEST_F(chat_input_test, skips_what_the_file_held_before_it_started) {
  append("said in an earlier session\n/permission off TCP tunneling\nhalf");
  chat_input_file_t input(path());
  EXPECT_EQ(input.poll(), lines_t{});
  append(" line begun before\nnew line\n");
  // The line begun before is old up to its newline.
  EXPECT_EQ(input.poll(), (lines_t{"new line"}));
  EXPECT_FALSE(input.refused());
}

// Lines are sent in this user's name: a file that others may write, or a
// link to one, is not read.
TEST_F(chat_input_test, refuses_a_file_others_may_write_or_a_link) {
  const struct {
    const char* why;
    bool link;
    mode_t mode;
  } rows[] = {
      {"group may write", false, 0620},
      {"anyone may write", false, 0602},
      {"a link", true, 0600},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const std::filesystem::path target = root_ / "target.txt";
    std::filesystem::remove(target);
    std::filesystem::remove(path());
    std::ofstream(target) << "a line\n";
    ::chmod(target.c_str(), row.mode);
    if (row.link) {
      std::filesystem::create_symlink(target, path());
    } else {
      std::filesystem::rename(target, path());
    }
    chat_input_file_t input(path());
    std::ofstream(target, std::ios::app) << "a later line\n";
    EXPECT_EQ(input.poll(), lines_t{});
    EXPECT_TRUE(input.refused());
  }
}

}  // namespace
}  // namespace app
