#include "filetransfer/peer_names.h"

#include <gtest/gtest.h>

#include "base/system/system_info.h"

namespace app {
namespace {

TEST(peer_names, only_a_backslash_system_has_its_backslashes_read_as_slashes) {
  EXPECT_TRUE(separates_with_backslash(base::os_windows));
  for (std::uint16_t os : {0, 2, 3, 4, 6}) EXPECT_FALSE(separates_with_backslash(os)) << os;

  file_transfer_packet_28_t rename(0, 17, 1);
  rename.path = "dir\\old name";
  rename.second_path = "new\\name";
  read_backslash_names(rename);
  EXPECT_EQ(rename.path, base::string_t("dir/old name"));
  // The new name is taken as it came.
  EXPECT_EQ(rename.second_path, base::string_t("new\\name"));

  file_transfer_packet_28_t listing(0, 13, 2);
  listing.path = "C:\\Users\\u";
  listing.paths = {"a\\b", "c"};
  listing.entries.append(file_info_t("sub\\f.bin"));
  tqnet::packet_t& packet = listing;
  read_backslash_names(packet);
  EXPECT_EQ(listing.path, base::string_t("C:/Users/u"));
  EXPECT_EQ(listing.paths[0], base::string_t("a/b"));
  EXPECT_EQ(listing.entries[0].name, base::string_t("sub/f.bin"));

  file_transfer_packet_29_t changes(0, 4);
  changes.lists[1].append(file_info_t("x\\y"));
  read_backslash_names(changes);
  EXPECT_EQ(changes.lists[1][0].name, base::string_t("x/y"));
}

}  // namespace
}  // namespace app
