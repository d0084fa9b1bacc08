#include "ui/files/fm_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <filesystem>

#include "base/files/temp_dir_test_util.h"

namespace ui {
namespace {

TEST(fm_paths, names_from_the_peer_are_one_plain_component) {
  const struct {
    QString name;
    bool safe;
  } cases[] = {
      {"report.pdf", true},
      {".hidden", true},
      {"..x", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../../etc/passwd", false},
      {QString("a") + QChar(0) + "b", false},
      {"/abs", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fm_safe_peer_name(c.name), c.safe) << c.name.toStdString();
  }
}

TEST(fm_paths, joined_paths_stay_inside_their_folder) {
  base::test::temp_dir_t dir;
  const QString folder = QString::fromStdString(dir.path()) + "/box";
  ASSERT_TRUE(fm_make_private_folder(folder));
  struct stat info = {};
  ASSERT_EQ(::stat(folder.toUtf8().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(fm_path_inside(folder, "f.txt"), QDir(folder).canonicalPath() + "/f.txt");
  EXPECT_TRUE(fm_path_inside(folder, "../f.txt").isEmpty());
  EXPECT_TRUE(fm_path_inside(folder + "/missing", "f.txt").isEmpty());
  // A link inside the folder may point anywhere: refused.
  std::filesystem::create_symlink("/", (folder + "/out").toStdString());
  EXPECT_TRUE(fm_path_inside(folder, "out").isEmpty());
  EXPECT_EQ(fm_config::peer_preview_path("/t", 42), "/t/preview/42");
  EXPECT_EQ(fm_config::fake_folder_path("/t"), "/t/fake_folder");
}

}  // namespace
}  // namespace ui
