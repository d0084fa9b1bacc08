/*
 * Runs the name and folder checks over tables of cases and both writers against real folders in a
 * temporary directory. The writer tests build on one folder tree from step to step, so the order
 * of the steps matters. Refusals are checked twice: the returned text is not empty, and nothing
 * has appeared where the file would have gone. The test for writing below a home changes owners
 * and is skipped unless it runs as root.
 */
#include "service/handler/message_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty text, so a missing image fails the comparisons
// with its expected bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(message_images, names_refused) {
  struct case_t {
    const char* name;
    bool ok;
  };
  const case_t cases[] = {{"a.png", true}, {"", false},       {"../a.png", false},
                          {"a/b", false},  {"/etc/x", false}, {"..", false},
                          {".", false},    {"x..png", false}, {".hidden", true}};
  for (const case_t& c : cases) EXPECT_EQ(message_image_name_ok(c.name), c.ok) << c.name;
  // The length is given because a plain literal would end at the NUL; the name then has length 3
  // but a strlen of 1.
  EXPECT_FALSE(message_image_name_ok(base::string_t(base::string_t::utf8, "a\0b", 3)));
}

TEST(message_images, folder_of_the_user_only) {
  const base::string_t data = "/home/u/.korvane";
  struct case_t {
    const char* directory;
    bool ok;
  };
  // Beyond the wrong folders, "010" fails for its leading zero and 99999999999 because it does not
  // fit in 32 bits, while a lone "0" is a valid channel.
  const case_t cases[] = {
      {"/home/u/.korvane/msg_thumbnails/10", true},
      {"/home/u/.korvane/msg_thumbnails/0", true},
      {"/home/u/.korvane/msg_thumbnails/", false},
      {"/home/u/.korvane/msg_thumbnails/10/..", false},
      {"/home/u/.korvane/msg_thumbnails/010", false},
      {"/home/v/.korvane/msg_thumbnails/10", false},
      {"/home/u/.korvane/incoming", false},
      {"/home/u/.korvane/msg_thumbnails/99999999999", false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(is_message_image_folder(c.directory, data), c.ok) << c.directory;
  }
  EXPECT_FALSE(is_message_image_folder("/msg_thumbnails/1", ""));
}

TEST(message_images, written_fresh_without_following_links) {
  base::test::temp_dir_t temp;
  const fs::path folder = fs::path(temp.path()) / "msg_thumbnails" / "10";
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  const base::auto_blob_t png("\x89PNG", 4);
  EXPECT_EQ(write_message_image(folder.c_str(), "a.png", png, ::getuid()), "");
  EXPECT_EQ(read_file(folder / "a.png"), std::string("\x89PNG", 4));
  // Again over the old file, and over a link planted in its place: the
  // link is replaced, its target untouched.
  const fs::path outside = fs::path(temp.path()) / "outside";
  // The unnamed stream closes at the end of this statement, so "keep" is in the file before the
  // link to it is made.
  std::ofstream(outside) << "keep";
  fs::remove(folder / "a.png");
  fs::create_symlink(outside, folder / "a.png");
  EXPECT_EQ(write_message_image(folder.c_str(), "a.png", png, ::getuid()), "");
  EXPECT_EQ(read_file(outside), "keep");
  EXPECT_FALSE(fs::is_symlink(folder / "a.png"));
  // The name now holds a plain file again, so this covers replacing a file rather than a link.
  EXPECT_EQ(write_message_image(folder.c_str(), "a.png", png, ::getuid()), "");

  // Refused: bad names, a linked folder, another user's folder.
  EXPECT_NE(write_message_image(folder.c_str(), "../b.png", png, ::getuid()), "");
  EXPECT_FALSE(fs::exists(folder.parent_path() / "b.png"));
  const fs::path linked = fs::path(temp.path()) / "msg_thumbnails" / "11";
  // The link leads to an existing folder, so if it were followed, c.png would turn up there; the
  // check after the write looks for exactly that.
  fs::create_directory_symlink(fs::path(temp.path()), linked);
  EXPECT_NE(write_message_image(linked.c_str(), "c.png", png, ::getuid()), "");
  EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "c.png"));
  // Asking for a uid one higher makes the folder someone else's without needing a second account.
  EXPECT_NE(write_message_image(folder.c_str(), "d.png", png, ::getuid() + 1), "");
  EXPECT_FALSE(fs::exists(folder / "d.png"));
  // Nothing else is left in the folder.
  std::size_t count = 0;
  // The one entry is a.png: neither the three successful writes nor the refused ones left a
  // ".part" file behind.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  EXPECT_EQ(count, 1u);
}

// Root writing for another user: from that user's home, missing folders
// are made and handed to the user, and so is the file; a planted link, a
// folder of another user and one others may write into take nothing.
TEST(message_images, root_writes_below_the_users_home) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  constexpr std::uint32_t user = 4242;
  constexpr std::uint32_t stranger = 4343;
  base::test::temp_dir_t temp;
  const fs::path home = fs::path(temp.path()) / "home";
  fs::create_directory(home);
  ::chmod(home.c_str(), 0755);
  ASSERT_EQ(::chown(home.c_str(), user, user), 0);
  const fs::path images = home / ".korvane" / "msg_thumbnails";
  const base::auto_blob_t png("\x89PNG", 4);
  const auto write = [&](const fs::path& folder, const char* name) {
    return write_message_image_below_home(home.c_str(), folder.c_str(), name, png, user);
  };

  // Nothing below the home exists yet, so this one call has to make ".korvane", "msg_thumbnails"
  // and "1" before the file.
  ASSERT_EQ(write(images / "1", "a.png"), "");
  EXPECT_EQ(read_file(images / "1" / "a.png"), std::string("\x89PNG", 4));
  for (const fs::path& made : {home / ".korvane", images, images / "1", images / "1" / "a.png"}) {
    struct stat info {};
    // lstat looks at the entry itself, so a link in its place could not pass with its target's
    // owner.
    ASSERT_EQ(::lstat(made.c_str(), &info), 0) << made;
    EXPECT_EQ(info.st_uid, user) << made;
  }
  struct stat folder_info {};
  ASSERT_EQ(::stat((images / "1").c_str(), &folder_info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(folder_info.st_mode & 07777, 0700u);
  // The second write takes the other path: every folder is found, none is made, and the file is
  // replaced.
  EXPECT_EQ(write(images / "1", "a.png"), "");

  const fs::path outside = fs::path(temp.path()) / "outside";
  fs::create_directory(outside);
  // The target belongs to the user, so its owner gives no reason to refuse; it is the link "2"
  // that must be.
  ASSERT_EQ(::chown(outside.c_str(), user, user), 0);
  fs::create_directory_symlink(outside, images / "2");
  fs::create_directory(images / "3");
  ASSERT_EQ(::chown((images / "3").c_str(), stranger, stranger), 0);
  // 0770 lets the group write and 0703 lets others write. The folder names are the modes in
  // decimal, "504" and "451".
  for (const mode_t mode : {0770, 0703}) {
    const fs::path open_folder = images / std::to_string(mode);
    fs::create_directory(open_folder);
    ASSERT_EQ(::chown(open_folder.c_str(), user, user), 0);
    ::chmod(open_folder.c_str(), mode);
    EXPECT_NE(write(open_folder, "b.png"), "") << mode;
    EXPECT_TRUE(fs::is_empty(open_folder)) << mode;
  }
  EXPECT_NE(write(images / "2", "b.png"), "");
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_NE(write(images / "3", "b.png"), "");
  EXPECT_TRUE(fs::is_empty(images / "3"));
  // A link planted higher up: nothing is made through it.
  fs::remove_all(home / ".korvane");
  // `outside` is still the user's and still empty, so a single folder made through this link would
  // show up in it.
  fs::create_directory_symlink(outside, home / ".korvane");
  EXPECT_NE(write(images / "4", "b.png"), "");
  EXPECT_TRUE(fs::is_empty(outside));
  // Outside the home, and a home that is not the user's.
  EXPECT_NE(write_message_image_below_home(home.c_str(), outside.c_str(), "b.png", png, user), "");
  // The ".." is refused while the path is split, before any folder is opened or made.
  EXPECT_NE(write(home / "x" / ".." / "y", "b.png"), "");
  // Has to stay the last step: once the home is a stranger's, every write below it is refused,
  // whatever the folder.
  ASSERT_EQ(::chown(home.c_str(), stranger, stranger), 0);
  EXPECT_NE(write(home / "other", "b.png"), "");
  EXPECT_FALSE(fs::exists(home / "other"));
}

}  // namespace
}  // namespace app
