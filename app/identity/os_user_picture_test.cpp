#include "app/identity/os_user_picture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/identity/identity_picture.h"
#include "imaging/png/png_image.h"
#include "platform/home_dir.h"
#include "platform/root_test_util.h"

namespace app {
namespace {

using os_user_picture_test = platform::test::test_root_t;

const std::uint32_t me = static_cast<std::uint32_t>(::geteuid());

// A picture of one colour (bytes blue, green, red, alpha).
imaging::image_t plain(std::int32_t w, std::int32_t h, std::uint8_t red) {
  imaging::image_t image(w, h, imaging::pixel_format_t(1));
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::uint8_t* p = image.pixel(x, y);
      p[0] = 10;
      p[1] = 20;
      p[2] = red;
      p[3] = 255;
    }
  return image;
}

std::string png_of(const imaging::image_t& image) {
  const base::auto_blob_t bytes = imaging::encode_png(image, true);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool same_pixels(const imaging::image_t& a, const imaging::image_t& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (std::int32_t y = 0; y < a.height(); ++y)
    if (std::memcmp(a.pixel(0, y), b.pixel(0, y), static_cast<std::size_t>(a.row_bytes())) != 0)
      return false;
  return true;
}

TEST_F(os_user_picture_test, the_users_face_is_taken_scaled_else_the_default_picture) {
  const imaging::image_t fallback = imaging::stretched(default_user_picture(), 100, 100);
  ASSERT_EQ(fallback.width(), 100);
  const std::string home = root_.string();
  const std::string face = home + "/.face";

  // No file: the default picture.
  EXPECT_TRUE(same_pixels(os_user_picture_of(home, me), fallback));
  EXPECT_TRUE(same_pixels(os_user_picture_of("", me), fallback));

  // The user's own PNG, stretched to 100 x 100.
  write(".face", png_of(plain(40, 20, 200)));
  const imaging::image_t taken = os_user_picture_of(home, me);
  ASSERT_EQ(taken.width(), 100);
  ASSERT_EQ(taken.height(), 100);
  EXPECT_EQ(taken.pixel(99, 99)[2], 200);
  EXPECT_EQ(taken.pixel(0, 0)[0], 10);

  const struct {
    const char* what;
    std::function<void()> make;
    std::uint32_t uid;
  } refused[] = {
      {"another user's file", [] {}, me + 1},
      {"not a picture", [&] { write(".face", "not a png at all"); }, me},
      {"too large",
       [&] { std::ofstream(face, std::ios::app) << std::string(max_face_bytes, '\0'); }, me},
      {"a link to a picture",
       [&] {
         write("elsewhere.png", png_of(plain(8, 8, 90)));
         std::filesystem::remove(face);
         std::filesystem::create_symlink(root_ / "elsewhere.png", face);
       },
       me},
      {"a pipe",
       [&] {
         std::filesystem::remove(face);
         ASSERT_EQ(::mkfifo(face.c_str(), 0600), 0);
       },
       me},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    write(".face", png_of(plain(40, 20, 200)));
    c.make();
    EXPECT_TRUE(same_pixels(os_user_picture_of(home, c.uid), fallback));
    std::filesystem::remove(face);
  }
}

TEST_F(os_user_picture_test, the_identity_pictures_by_the_privacy_setting) {
  // 0 and unknown values: the default picture at its own size.
  for (std::uint32_t show : {0u, 7u}) {
    const base::auto_blob_t png = identity_picture_png(show);
    const imaging::image_t image = imaging::decode_png(png.data(), png.size());
    EXPECT_TRUE(same_pixels(image, default_user_picture())) << show;
  }
  // 1: the OS user's picture from the home the user database gives.
  platform::set_home_dir_source([this](const std::string&) { return root_.string(); });
  write(".face", png_of(plain(30, 30, 150)));
  const base::auto_blob_t own = identity_picture_png(1);
  platform::set_home_dir_source(platform::home_dir_source_t());
  const imaging::image_t image = imaging::decode_png(own.data(), own.size());
  ASSERT_EQ(image.width(), 100);
  EXPECT_EQ(image.height(), 100);
  EXPECT_EQ(image.pixel(50, 50)[2], 150);
}

}  // namespace
}  // namespace app
