#include "base/strings/text_buffer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "base/strings/string.h"

namespace base {
namespace {

// Switches the process to a UTF-8 locale for one test and back.
class utf8_locale_t {
 public:
  utf8_locale_t() : old_(std::setlocale(LC_ALL, nullptr)) {
    available_ = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
  }
  ~utf8_locale_t() { std::setlocale(LC_ALL, old_.c_str()); }
  bool available() const { return available_; }

 private:
  std::string old_;
  bool available_;
};

TEST(char_buffer_test, views_the_string_buffer) {
  string_t text("hello");
  char_buffer_t buffer(text);
  EXPECT_EQ(buffer.data(), text.c_str());
  EXPECT_EQ(buffer.length(), 5u);
}

TEST(wchar_buffer_test, converts_utf8_to_wide_characters) {
  utf8_locale_t locale;
  if (!locale.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  string_t text("gr\xC3\xBC\xC3\x9F");  // "grüß"
  wchar_buffer_t wide = to_wide(text);
  ASSERT_EQ(wide.length(), 4u);
  EXPECT_EQ(std::wstring(wide.data()), L"gr\u00FC\u00DF");
  EXPECT_EQ(wide.data()[4], L'\0');
}

TEST(wchar_buffer_test, empty_and_unconvertible_text_give_empty_copy) {
  utf8_locale_t locale;
  if (!locale.available()) GTEST_SKIP() << "no C.UTF-8 locale";
  wchar_buffer_t empty = to_wide(string_t());
  ASSERT_NE(empty.data(), nullptr);
  EXPECT_EQ(empty.length(), 0u);
  wchar_buffer_t broken = to_wide(string_t("a\xFF"));
  ASSERT_NE(broken.data(), nullptr);
  EXPECT_EQ(broken.length(), 0u);
  EXPECT_EQ(broken.data()[0], L'\0');
}

TEST(wchar_buffer_test, moved_buffer_owns_the_copy_once) {
  wchar_buffer_t first = to_wide(string_t("ab"));
  const wchar_t* data = first.data();
  wchar_buffer_t second(std::move(first));
  EXPECT_EQ(second.data(), data);
  EXPECT_EQ(second.length(), 2u);
  EXPECT_EQ(first.data(), nullptr);  // NOLINT: moved-from state is tested
}

}  // namespace
}  // namespace base
