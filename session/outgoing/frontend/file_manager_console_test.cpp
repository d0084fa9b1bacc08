#include "session/outgoing/frontend/file_manager_console.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(file_manager_console, commands_read_into_their_fields) {
  using c = file_manager_command_t;
  struct case_t {
    const char* line;
    c::kind_t kind;
    std::vector<std::string> words;
    std::uint32_t job;
    std::uint32_t file;
    std::uint32_t decision;
    bool for_all;
    bool delete_decision;
  };
  const case_t cases[] = {
      {"list", c::list, {}, 0, 0, 0, false, false},
      {"cd  /tmp/x ", c::cd, {"/tmp/x"}, 0, 0, 0, false, false},
      {"mkdir new", c::mkdir, {"new"}, 0, 0, 0, false, false},
      {"rename a b\r", c::rename, {"a", "b"}, 0, 0, 0, false, false},
      {"get /here a b", c::get, {"/here", "a", "b"}, 0, 0, 0, false, false},
      {"put /there t", c::put, {"/there", "t"}, 0, 0, 0, false, false},
      {"delete x y z", c::remove, {"x", "y", "z"}, 0, 0, 0, false, false},
      {"decide 3 1002 skip", c::decide, {"3", "1002", "skip"}, 3, 1002, 1, false, false},
      {"decide 1000004 1001 replace all",
       c::decide,
       {"1000004", "1001", "replace", "all"},
       1000004,
       1001,
       2,
       true,
       false},
      {"decide 1000002 delete all",
       c::decide,
       {"1000002", "delete", "all"},
       1000002,
       0,
       2,
       true,
       true},
      {"decide 7 keep", c::decide, {"7", "keep"}, 7, 0, 1, false, true},
      {"cancel 1000001", c::cancel, {"1000001"}, 1000001, 0, 0, false, false},
  };
  for (const case_t& t : cases) {
    std::string error = "left over";
    const std::optional<c> command = parse_file_manager_command(t.line, error);
    ASSERT_TRUE(command) << t.line << ": " << error;
    EXPECT_TRUE(error.empty()) << t.line;
    EXPECT_EQ(command->kind, t.kind) << t.line;
    EXPECT_EQ(command->words, t.words) << t.line;
    EXPECT_EQ(command->job, t.job) << t.line;
    EXPECT_EQ(command->file, t.file) << t.line;
    EXPECT_EQ(command->decision, t.decision) << t.line;
    EXPECT_EQ(command->for_all, t.for_all) << t.line;
    EXPECT_EQ(command->delete_decision, t.delete_decision) << t.line;
  }
}

TEST(file_manager_console, bad_forms_give_their_usage_and_other_lines_pass_by) {
  const char* const refused[] = {"list now",
                                 "cd",
                                 "rename a",
                                 "get /here",
                                 "put",
                                 "delete",
                                 "decide x 1 skip",
                                 "decide 1 2 maybe",
                                 "decide 1 2 skip always",
                                 "decide 1 keep all more",
                                 "cancel",
                                 "cancel job"};
  for (const char* line : refused) {
    std::string error;
    EXPECT_FALSE(parse_file_manager_command(line, error)) << line;
    EXPECT_EQ(error.rfind("usage: ", 0), 0u) << line << ": " << error;
  }
  // Lines of the other commands, and empty ones, are not the file manager's.
  for (const char* line : {"", "   ", "chat hello", "key 4 down", "listing"}) {
    std::string error;
    EXPECT_FALSE(parse_file_manager_command(line, error)) << line;
    EXPECT_TRUE(error.empty()) << line << ": " << error;
  }
}

}  // namespace
}  // namespace app
