#include "app/frontend/roster_thumbnail.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/crypto/digest.h"
#include "config/locations/data_locations.h"
#include "config/locations/data_locations_test_util.h"

namespace app {
namespace {

class roster_thumbnail_test : public config_test::root_fixture_t {
 protected:
  void SetUp() override {
    root_fixture_t::SetUp();
    as_user();
    ASSERT_TRUE(set_up(prog_mode_t(prog_mode_t::frontend), false));
  }
  static std::string str(const base::string_t& text) { return text.c_str(); }
  static void touch(const std::string& path) { std::ofstream(path) << "x"; }
};

TEST_F(roster_thumbnail_test, names_come_from_the_digest_of_the_whole_address) {
  const tqnet::net_address_t address = tqnet::net_address_t::from_text("123456789");
  const std::string png = str(roster_thumbnail_file(address, true));
  std::string digest = base::sha256("123456789", 9).to_hex().c_str();
  EXPECT_EQ(png,
            str(data_locations::user_data_dir()) + "/thumbnails/" + digest.substr(0, 16) + ".png");
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(png).parent_path()));
  EXPECT_EQ(str(roster_thumbnail_file(address, false)), png + ".ico");
  // A port or a path suffix makes another name.
  const char* others[] = {"10.0.0.5", "10.0.0.5:5500", "10.0.0.5/a", "123456789/a"};
  for (const char* a : others) {
    for (const char* b : others) {
      const bool same = std::string(a) == b;
      EXPECT_EQ(roster_thumbnail_file(tqnet::net_address_t::from_text(a), true) ==
                    roster_thumbnail_file(tqnet::net_address_t::from_text(b), true),
                same)
          << a << " " << b;
    }
  }
  EXPECT_EQ(roster_thumbnail_size().width, 420u);
  EXPECT_EQ(roster_thumbnail_size().height, 300u);
}

TEST_F(roster_thumbnail_test, the_lookup_falls_back_to_the_client_id) {
  const tqnet::net_address_t address = tqnet::net_address_t::from_text("desk@home");
  const std::string folder = str(data_locations::user_data_path("thumbnails"));
  base::string_t found;
  EXPECT_FALSE(roster_thumbnail_path(found, true, address, 77));
  EXPECT_TRUE(found.empty());
  // By client id, png and icon alike.
  touch(folder + "/77.png");
  touch(folder + "/77.png.ico");
  ASSERT_TRUE(roster_thumbnail_path(found, true, address, 77));
  EXPECT_EQ(str(found), folder + "/77.png");
  ASSERT_TRUE(roster_thumbnail_path(found, false, address, 77));
  EXPECT_EQ(str(found), folder + "/77.png.ico");
  // No client id: no second name is tried.
  EXPECT_FALSE(roster_thumbnail_path(found, true, address, 0));
  // The digest name wins; a directory of that name is no thumbnail.
  const std::string named = str(roster_thumbnail_file(address, true));
  std::filesystem::create_directory(named);
  ASSERT_TRUE(roster_thumbnail_path(found, true, address, 77));
  EXPECT_EQ(str(found), folder + "/77.png");
  std::filesystem::remove(named);
  touch(named);
  ASSERT_TRUE(roster_thumbnail_path(found, true, address, 77));
  EXPECT_EQ(str(found), named);
  EXPECT_FALSE(roster_thumbnail_path(found, false, address, 0));
}

}  // namespace
}  // namespace app
