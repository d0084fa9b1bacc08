#include "platform/pasteboard.h"

#include <gtest/gtest.h>

#include "platform/clipboard/clipboard_test_util.h"

namespace {

TEST(pasteboard, reads_the_installed_clipboard) {
  auto clipboard = std::make_shared<platform::test::memory_clipboard_t>();
  EXPECT_FALSE(platform::general_pasteboard().text);
  platform::set_pasteboard_source(platform::pasteboard_source_of(clipboard));
  clipboard->external_write({"copied", {}, {}});
  platform::pasteboard_contents_t contents = platform::general_pasteboard();
  EXPECT_EQ(contents.text, "copied");
  EXPECT_TRUE(contents.has_string_object);
  EXPECT_FALSE(contents.file_urls_only);
  clipboard->external_write({std::nullopt, {"/tmp/a"}, {}});
  contents = platform::general_pasteboard();
  EXPECT_TRUE(contents.file_urls_only);
  EXPECT_FALSE(contents.has_string_object);
  platform::set_pasteboard_source(nullptr);
  EXPECT_FALSE(platform::general_pasteboard().text);
}

}  // namespace
