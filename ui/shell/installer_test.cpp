// The package the installer role installs: this version's, beside the
// running executable.

#include "ui/shell/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files/temp_dir_test_util.h"

namespace {

TEST(installer_package, this_versions_package_file_beside_the_executable) {
  base::test::temp_dir_t dir;
  const std::filesystem::path here = dir.path();
  const std::string executable = (here / "korvane").string();
  EXPECT_EQ(ui::package_beside(executable, "9.0.0"), std::nullopt);
  for (const char* name :
       {"korvane_9.0.0_arm64.deb", "korvane_9.0.0_amd64.deb", "korvane_8.9.0_amd64.deb",
        "other_9.0.0_amd64.deb", "korvane_9.0.0_amd64.deb.part", "korvane_9.0.0_.deb"}) {
    std::ofstream(here / name) << "package";
  }
  // A link and a folder of the right name are no package files.
  std::filesystem::create_symlink(here / "korvane_9.0.0_arm64.deb", here / "korvane_9.0.0_a.deb");
  std::filesystem::create_directory(here / "korvane_9.0.0_0.deb");
  EXPECT_EQ(ui::package_beside(executable, "9.0.0"), (here / "korvane_9.0.0_amd64.deb").string());
  EXPECT_EQ(ui::package_beside(executable, "8.9.0"), (here / "korvane_8.9.0_amd64.deb").string());
  EXPECT_EQ(ui::package_beside(executable, "9.1.0"), std::nullopt);
}

}  // namespace
