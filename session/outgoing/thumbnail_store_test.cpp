#include "session/outgoing/thumbnail_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "imaging/png/png_image.h"
#include "session/outgoing/thumbnail_request.h"

namespace app {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

base::auto_blob_t picture_png(std::int32_t width, std::int32_t height) {
  imaging::image_t image(width, height, imaging::format_bgrx);
  return imaging::encode_png(image);
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

TEST(thumbnail_store, the_picture_and_its_icon_in_an_ico_container) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/peer.png";
  const base::auto_blob_t png = picture_png(420, 300);
  ASSERT_TRUE(store_thumbnail(path, png));
  EXPECT_EQ(read_all(path), std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  const std::string icon = read_all(path + ".ico");
  ASSERT_GT(icon.size(), 22u);
  EXPECT_EQ(icon.substr(0, 6), std::string("\0\0\1\0\1\0", 6));
  EXPECT_EQ(static_cast<std::uint8_t>(icon[6]), 64);
  EXPECT_EQ(static_cast<std::uint8_t>(icon[7]), 64);
  EXPECT_EQ(le32(icon, 14), icon.size() - 22);
  EXPECT_EQ(le32(icon, 18), 22u);
  const imaging::image_t inner = imaging::decode_png(
      reinterpret_cast<const std::uint8_t*>(icon.data()) + 22, icon.size() - 22);
  EXPECT_EQ(inner.width(), 64);
  EXPECT_EQ(inner.height(), 64);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(thumbnail_store, a_link_in_its_place_is_replaced_not_followed) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/peer.png";
  const std::string elsewhere = dir.path() + "/elsewhere";
  std::ofstream(elsewhere) << "keep";
  std::filesystem::create_symlink(elsewhere, path);
  ASSERT_TRUE(store_thumbnail(path, picture_png(8, 8)));
  EXPECT_EQ(read_all(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST(thumbnail_store, oversized_or_empty_pictures_are_not_written) {
  base::test::temp_dir_t dir;
  const std::string path = dir.path() + "/peer.png";
  EXPECT_FALSE(store_thumbnail(path, base::auto_blob_t()));
  EXPECT_FALSE(
      store_thumbnail(path, base::auto_blob_t(static_cast<std::uint32_t>(thumbnail_file_limit))));
  EXPECT_FALSE(std::filesystem::exists(path));
  // Bytes that are no PNG are kept as sent, without an icon.
  EXPECT_TRUE(store_thumbnail(path, base::auto_blob_t("not a picture at all", 20)));
  EXPECT_FALSE(std::filesystem::exists(path + ".ico"));
  EXPECT_FALSE(store_thumbnail_icon(path));
  // A picture drawn from the screen gets its icon afterwards.
  imaging::write_png(imaging::image_t(420, 300, imaging::format_bgrx), path);
  EXPECT_TRUE(store_thumbnail_icon(path));
  EXPECT_TRUE(std::filesystem::exists(path + ".ico"));
}

}  // namespace
}  // namespace app
