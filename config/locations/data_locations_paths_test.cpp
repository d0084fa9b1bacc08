#include "config/locations/data_locations_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/files/fs.h"
#include "config/store/config_test_util.h"
#include "platform/executable.h"
#include "platform/home_dir.h"

namespace {

using config_test::exists;
using config_test::read_text;
using config_test::temp_dir_t;
using config_test::write_text;

std::string str(const base::string_t& text) { return std::string(text.c_str(), text.length()); }

// A test path that both the helpers here and the code under test take.
struct tpath_t : std::string {
  explicit tpath_t(std::string path) : std::string(std::move(path)) {}
  operator base::string_t() const { return base::string_t(c_str()); }  // NOLINT
};

TEST(path_join, skips_empty_parts_and_collapses_nothing) {
  struct case_t {
    const char* dir;
    const char* name;
    const char* sub;
    const char* expected;
  } cases[] = {
      {"", "a", "", "/a"},        {"/d", "", "s", "/d/s"},
      {"/d", "n", "s", "/d/n/s"}, {"/var/log/", "x.trace", "", "/var/log//x.trace"},
      {"/d", "", "", "/d"},       {"", "", "", ""},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(str(app::path_join(c.dir, c.name, c.sub)), c.expected)
        << c.dir << "|" << c.name << "|" << c.sub;
  }
}

TEST(normalize_path, trims_and_turns_separators) {
  struct case_t {
    const char* in;
    const char* out;
  } cases[] = {
      {" \"C:\\dir\\\" ", "C:/dir"}, {"///", "/"},    {"", ""},   {" \r\n", ""}, {"/a/b/", "/a/b"},
      {"\"/x y\"", "/x y"},          {"a\\b", "a/b"}, {"/", "/"},
  };
  for (const case_t& c : cases) {
    base::string_t path(c.in);
    app::normalize_path(path);
    EXPECT_EQ(str(path), c.out) << "[" << c.in << "]";
  }
  base::string_t slashes("a\\b\\c");
  app::to_slash_path(slashes);
  EXPECT_EQ(str(slashes), "a/b/c");
}

TEST(file_name_of, takes_the_text_after_either_separator) {
  EXPECT_EQ(str(app::file_name_of("/a/b.txt")), "b.txt");
  EXPECT_EQ(str(app::file_name_of("C:\\x\\y.png")), "y.png");
  EXPECT_EQ(str(app::file_name_of("a/b\\c")), "c");
  EXPECT_EQ(str(app::file_name_of("plain")), "plain");
  EXPECT_EQ(str(app::file_name_of("dir/")), "");
}

class paths_dir_t : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(0); }
  void TearDown() override {
    ::umask(old_umask_);
    platform::set_process_identity_override(std::nullopt);
    platform::set_executable_path_override(std::nullopt);
  }
  tpath_t at(const std::string& name) const { return tpath_t(dir_ / name); }
  tpath_t dir() const { return tpath_t(dir_.path()); }

  temp_dir_t dir_;
  mode_t old_umask_ = 0;
};

TEST_F(paths_dir_t, directories_are_made_owner_only) {
  EXPECT_TRUE(app::make_dir(at("one")));
  EXPECT_TRUE(app::make_dir(at("one")));  // present counts
  EXPECT_EQ(config_test::mode_of(at("one")), 0700u);

  EXPECT_TRUE(app::make_dirs_for(dir(), "", "ignored"));
  EXPECT_FALSE(exists(at("ignored")));
  // The sub name is one level, not split: "n/a" is not made for it.
  EXPECT_FALSE(app::make_dirs_for(dir(), "n", "a/b"));
  EXPECT_TRUE(exists(at("n")));
  EXPECT_FALSE(exists(at("n/a")));
  EXPECT_TRUE(app::make_dirs_for(dir(), "m", "s"));
  EXPECT_EQ(config_test::mode_of(at("m/s")), 0700u);
  write_text(at("file"), "");
  EXPECT_FALSE(app::make_dirs_for(at("file"), "x"));

  EXPECT_TRUE(app::make_dir_recursive(at("r/s/t")));
  EXPECT_EQ(config_test::mode_of(at("r/s")), 0700u);
  EXPECT_EQ(config_test::mode_of(at("r/s/t")), 0700u);
  // Never a top-level directory, never a bare name; nothing is tried.
  EXPECT_FALSE(app::make_dir_recursive("/korvane-missing-top-level"));
  EXPECT_FALSE(exists("/korvane-missing-top-level"));
  EXPECT_FALSE(app::make_dir_recursive("relative-name"));
}

TEST_F(paths_dir_t, files_and_entries) {
  write_text(at("f"), "x");
  ::mkdir(at("d").c_str(), 0700);
  EXPECT_TRUE(base::path_exists(at("f")));
  EXPECT_TRUE(base::path_exists(at("d")));
  EXPECT_FALSE(base::path_exists(at("missing")));
  EXPECT_TRUE(app::is_regular_file(at("f")));
  EXPECT_FALSE(app::is_regular_file(at("d")));

  std::vector<std::string> names;
  for (const base::string_t& name : app::list_dir_entries(dir())) names.push_back(str(name));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "d", "f"}));
  EXPECT_TRUE(app::list_dir_entries(at("missing")).empty());

  EXPECT_EQ(str(app::parent_dir_real_path(at("d"))), at("d") + "/..");
  EXPECT_EQ(str(app::parent_dir_real_path(at("missing"))), "/");
}

TEST_F(paths_dir_t, writable_dir_follows_the_mode_bits_of_the_matching_class) {
  ::mkdir(at("d").c_str(), 0700);
  ASSERT_EQ(::chown(at("d").c_str(), 1000, 2000), 0);
  struct case_t {
    mode_t mode;
    uint32_t uid;
    uint32_t gid;
    bool writable;
  } cases[] = {
      {0700, 1000, 1, true}, {0500, 1000, 1, false}, {0070, 1000, 1, false},
      {0070, 5, 2000, true}, {0050, 5, 2000, false}, {0006, 5, 6, true},
      {0333, 5, 6, false},   {0600, 1000, 1, true},  {0007, 1000, 2000, true},
  };
  for (const case_t& c : cases) {
    ASSERT_EQ(::chmod(at("d").c_str(), c.mode), 0);
    platform::set_process_identity_override(platform::process_identity_t{c.uid, c.gid});
    EXPECT_EQ(app::is_writable_dir(at("d")), c.writable)
        << std::oct << c.mode << std::dec << " uid " << c.uid << " gid " << c.gid;
  }
  EXPECT_FALSE(app::is_writable_dir(at("missing")));
}

TEST_F(paths_dir_t, runs_from_applications_looks_at_the_executable) {
  platform::set_executable_path_override("/Applications/Korvane.app/Contents/MacOS/korvane");
  EXPECT_TRUE(app::runs_from_applications());
  platform::set_executable_path_override("/usr/bin/korvane");
  EXPECT_FALSE(app::runs_from_applications());
}

TEST(expand_shell_words, expands_words_but_never_runs_commands) {
  ::setenv("KORVANE_TEST_WORD", "value", 1);
  temp_dir_t dir;
  const std::string marker = dir / "ran";
  const std::string substitution = "$(touch " + marker + ")";
  const std::string backticks = "`touch " + marker + "`";
  struct case_t {
    std::string in;
    std::string out;
  } cases[] = {
      {"$KORVANE_TEST_WORD/x", "value/x"},
      {"a  b", "a  b"},  // the empty piece between the blanks is kept
      {"${KORVANE_TEST_WORD} plain", "value plain"},
      {substitution, substitution},
      {backticks, backticks},
      {"a|b", "a|b"},  // rejected by wordexp, kept as written
      {"$KORVANE_TEST_UNSET_WORD", ""},
      {"", ""},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(str(app::expand_shell_words(c.in.c_str())), c.out) << c.in;
  }
  EXPECT_FALSE(exists(marker));
  base::string_t text("$KORVANE_TEST_WORD");
  app::expand_shell_words_in_place(text);
  EXPECT_EQ(str(text), "value");
  ::unsetenv("KORVANE_TEST_WORD");
}

TEST_F(paths_dir_t, unique_path_takes_the_first_free_number) {
  EXPECT_EQ(str(app::unique_path(dir(), "shot%u.png")), at("shot0.png"));
  write_text(at("shot0.png"), "");
  write_text(at("shot1.png"), "");
  EXPECT_EQ(str(app::unique_path(dir(), "shot%u.png")), at("shot2.png"));
  EXPECT_EQ(str(app::unique_path(dir(), "korvane%05i.png")), at("korvane00000.png"));
  EXPECT_EQ(str(app::unique_path(dir(), "100%%-%u")), at("100%-0"));
  ::setenv("KORVANE_TEST_DIR", dir_.path().c_str(), 1);
  EXPECT_EQ(str(app::unique_path("$KORVANE_TEST_DIR", "shot%u.png")), at("shot2.png"));
  ::unsetenv("KORVANE_TEST_DIR");
}

TEST_F(paths_dir_t, unique_path_refuses_patterns_that_are_not_one_number) {
  for (const char* pattern : {"shot.png", "%s.png", "%u%u", "%n", "%u-%s", "%lu"}) {
    EXPECT_TRUE(app::unique_path(dir(), pattern).empty()) << pattern;
  }
}

TEST_F(paths_dir_t, remove_tree_keeps_directories_and_never_follows_links) {
  ::mkdir(at("t").c_str(), 0700);
  ::mkdir(at("t/sub").c_str(), 0700);
  write_text(at("t/a"), "1");
  write_text(at("t/sub/b"), "2");
  write_text(at("t/sub/c"), "3");
  ::mkdir(at("outside").c_str(), 0700);
  write_text(at("outside/keep"), "k");
  ASSERT_EQ(::symlink(at("outside").c_str(), at("t/link").c_str()), 0);
  ASSERT_EQ(::symlink(at("outside/keep").c_str(), at("t/sub/filelink").c_str()), 0);

  app::remove_tree(at("t"));
  std::vector<std::string> left;
  for (const base::string_t& name : app::list_dir_entries(at("t"))) left.push_back(str(name));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".", "..", "sub"}));
  EXPECT_EQ(app::list_dir_entries(at("t/sub")).size(), 2u);
  EXPECT_EQ(read_text(at("outside/keep")), "k");

  // A link given itself is removed, its target kept; a plain file goes.
  ASSERT_EQ(::symlink(at("outside").c_str(), at("top_link").c_str()), 0);
  app::remove_tree(at("top_link"));
  EXPECT_FALSE(exists(at("top_link")));
  EXPECT_TRUE(exists(at("outside/keep")));
  app::remove_tree(at("outside/keep"));
  EXPECT_FALSE(exists(at("outside/keep")));
  app::remove_tree(at("missing"));
}

TEST_F(paths_dir_t, rename_if_absent_never_replaces) {
  write_text(at("a"), "a");
  write_text(at("b"), "b");
  EXPECT_EQ(app::rename_if_absent(at("a"), at("b")), base::io_already_exists);
  EXPECT_EQ(read_text(at("b")), "b");
  EXPECT_EQ(app::rename_if_absent(at("a"), at("c")), base::io_ok);
  EXPECT_EQ(read_text(at("c")), "a");
  EXPECT_FALSE(exists(at("a")));
  EXPECT_EQ(app::rename_if_absent(at("missing"), at("d")), base::io_file_not_found);
}

TEST_F(paths_dir_t, copy_file_copies_blocks_and_reports_codes) {
  std::string big;
  for (int i = 0; i < 20000; ++i) big += static_cast<char>('a' + i % 26);
  write_text(at("src"), big);
  EXPECT_EQ(app::copy_file(at("src"), at("dst"), false), base::io_ok);
  EXPECT_EQ(read_text(at("dst")), big);
  EXPECT_EQ(config_test::mode_of(at("dst")), 0644u);

  write_text(at("src"), "short");
  EXPECT_EQ(app::copy_file(at("src"), at("dst"), true), base::io_already_exists);
  EXPECT_EQ(read_text(at("dst")), big);
  EXPECT_EQ(app::copy_file(at("src"), at("dst"), false), base::io_ok);
  EXPECT_EQ(read_text(at("dst")), "short");  // truncated, no stale tail

  EXPECT_EQ(app::copy_file(at("src"), at("src"), false), base::io_ok);
  EXPECT_EQ(read_text(at("src")), "short");
  // The same file under another name is not truncated either.
  ASSERT_EQ(::link(at("src").c_str(), at("src_link").c_str()), 0);
  for (const std::string& alias :
       {static_cast<std::string>(dir()) + "/./src", static_cast<std::string>(at("src_link"))}) {
    EXPECT_EQ(app::copy_file(at("src"), tpath_t(alias), false), base::io_ok) << alias;
    EXPECT_EQ(app::copy_file(at("src"), tpath_t(alias), true), base::io_already_exists) << alias;
    EXPECT_EQ(read_text(at("src")), "short") << alias;
  }
  EXPECT_EQ(app::copy_file(at("missing"), at("x"), false), base::io_file_not_found);
  EXPECT_FALSE(exists(at("x")));
  EXPECT_EQ(app::copy_file(at("src"), at("src/x"), false), base::io_no_such_directory);
}

}  // namespace
