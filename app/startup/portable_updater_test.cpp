// Which copies come up as the installer: one beside an installed copy of
// the same program, unless the custom build switches installing off.

#include "app/startup/portable_updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files/temp_dir_test_util.h"

namespace app {
namespace {

TEST(portable_updater, a_copy_beside_the_installed_one_runs_as_the_installer) {
  base::test::temp_dir_t dir;
  const std::filesystem::path root(dir.path());
  std::filesystem::create_directories(root / "usr/lib/korvane");
  std::filesystem::create_directories(root / "download");
  std::filesystem::create_directories(root / "other");
  const std::string installed = (root / "usr/lib/korvane/korvane").string();
  const std::string download = (root / "download/korvane").string();
  for (const std::string& path : {installed, download, (root / "other/viewer").string()})
    std::ofstream(path) << "program\n";
  std::filesystem::create_symlink(installed, root / "link");
  const struct {
    const char* what;
    std::string overrides, own, installed;
    bool portable;
  } cases[] = {
      {"a download beside the installed copy", "", download, installed, true},
      {"the installed copy itself", "", installed, installed, false},
      {"the installed copy through a link", "", (root / "link").string(), installed, false},
      {"nothing installed", "", download, (root / "none/korvane").string(), false},
      {"another program", "", (root / "other/viewer").string(), installed, false},
      {"installing switched off", "tq.x=1\ntq.features.install=false\n", download, installed,
       false},
      {"switched off, then on again", "tq.features.install=0\ntq.features.install=true", download,
       installed, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_portable_updater({c.overrides, c.own, c.installed}), c.portable) << c.what;
  }
}

}  // namespace
}  // namespace app
