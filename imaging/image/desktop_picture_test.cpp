#include "imaging/image/desktop_picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/console_user.h"

namespace imaging {
namespace {

using namespace std::chrono_literals;

struct console_t {
  explicit console_t(bool someone) {
    platform::set_console_user_source([someone]() -> std::optional<platform::console_user_t> {
      if (!someone) return std::nullopt;
      return platform::console_user_t{1000, "user", false};
    });
  }
  ~console_t() { platform::set_console_user_source(nullptr); }
};

platform::desktop_picture_t two_pixels() { return {2, 1, {1, 2, 3, 255, 4, 5, 6, 255}}; }

TEST(DesktopPicture, TheSourcesPictureAsFormat1) {
  console_t console(true);
  const image_t image = desktop_picture([] { return two_pixels(); });
  ASSERT_TRUE(image.has_pixels());
  EXPECT_EQ(image.format(), format_bgrx);
  EXPECT_EQ(image.width(), 2);
  EXPECT_EQ(image.pixel(1, 0)[2], 6);
  EXPECT_FALSE(desktop_picture([] { return std::nullopt; }).has_pixels());
  EXPECT_FALSE(desktop_picture([] {
                 platform::desktop_picture_t short_one = two_pixels();
                 short_one.pixels.resize(5);
                 return short_one;
               }).has_pixels());
}

TEST(DesktopPicture, NobodyAtTheConsoleAsksNothing) {
  console_t console(false);
  std::atomic<int> asked{0};
  EXPECT_FALSE(desktop_picture([&] {
                 ++asked;
                 return two_pixels();
               }).has_pixels());
  EXPECT_EQ(asked, 0);
}

TEST(DesktopPicture, AHangingSourceIsWaitedForAtMostTheLimit) {
  console_t console(true);
  const auto start = std::chrono::steady_clock::now();
  const image_t image = desktop_picture(
      [] {
        std::this_thread::sleep_for(600ms);
        return two_pixels();
      },
      100ms);
  EXPECT_FALSE(image.has_pixels());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  std::this_thread::sleep_for(700ms);  // the source ends before the test does
}

}  // namespace
}  // namespace imaging
