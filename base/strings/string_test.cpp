#include "base/strings/string.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/error/exception.h"

namespace {

using base::string_t;

std::string bytes(const string_t& s) { return std::string(s.c_str(), s.length()); }

// Wide conversions and case mapping follow the locale; the program runs in
// UTF-8, so the tests do too.
class string_locale : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_ = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST(string, default_and_null_give_empty_text_with_a_buffer) {
  string_t a;
  string_t b(static_cast<const char*>(nullptr));
  string_t c(string_t::utf8, nullptr, 5);
  for (const string_t* s : {&a, &b, &c}) {
    EXPECT_EQ(s->length(), 0u);
    EXPECT_TRUE(s->empty());
    EXPECT_STREQ(s->c_str(), "");
    EXPECT_EQ(s->at(0), '\0');
  }
}

TEST(string, assign_narrow_lengths_and_byte_order_mark) {
  struct case_t {
    string_t::encoding_t encoding;
    std::string data;
    int64_t length;
    std::string expected;
  };
  const std::string mark = "\xEF\xBB\xBF";
  const std::vector<case_t> cases = {
      {string_t::native, "abc", -1, "abc"},
      {string_t::native, "abcdef", 3, "abc"},
      {string_t::native, std::string("abc\0", 4), 4, "abc"},  // final NUL not counted
      {string_t::native, std::string("a\0c", 3), 3, std::string("a\0c", 3)},
      {string_t::native, "abc", 0, ""},
      {string_t::native, mark + "abc", 6, mark + "abc"},  // only utf8 drops the mark
      {string_t::utf8, mark + "abc", 6, "abc"},
      {string_t::utf8, mark + "abc", -1, mark + "abc"},
      {string_t::utf8, mark, 3, ""},
      {string_t::utf8, mark.substr(0, 2), 2, mark.substr(0, 2)},
      {string_t::utf8, mark + std::string("\0", 1), 4, ""},
      {string_t::utf8,
       "\xEF\xBB"
       "a",
       3,
       "\xEF\xBB"
       "a"},
  };
  for (const auto& c : cases) {
    string_t s(c.encoding, c.data.data(), c.length);
    EXPECT_EQ(bytes(s), c.expected) << "data " << c.data << " length " << c.length;
    EXPECT_EQ(s.c_str()[s.length()], '\0');
  }
}

TEST(string, explicit_length_reads_no_further_than_given) {
  // No terminator after the bytes: the sanitizer catches any read past them.
  auto* raw = new char[3]{'x', 'y', 'z'};
  string_t s(string_t::utf8, raw, 3);
  delete[] raw;
  EXPECT_EQ(bytes(s), "xyz");
}

TEST(string, assign_from_its_own_text) {
  string_t s("hello world");
  s = s.c_str() + 6;
  EXPECT_EQ(s, "world");
  s.assign(string_t::utf8, s.c_str() + 1, 3);
  EXPECT_EQ(s, "orl");
  s += s.c_str() + 1;
  EXPECT_EQ(s, "orlrl");
}

TEST(string, unknown_encoding_gives_a_string_without_buffer) {
  string_t s("abc");
  s.assign(static_cast<string_t::encoding_t>(7), "abc", 3);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_THROW(s.at(0), base::invalid_argument_exception_t);
  // A copy of it has no buffer either; appending to it still works.
  string_t copy(s);
  EXPECT_THROW(copy.at(0), base::invalid_argument_exception_t);
  copy += "x";
  EXPECT_EQ(bytes(copy), "x");
  string_t target("old");
  target = s;
  EXPECT_THROW(target.at(0), base::invalid_argument_exception_t);
  EXPECT_EQ(s + "y", "y");
  char out[2] = {'q', 'q'};
  EXPECT_EQ(s.copy_to(out), 0u);
  EXPECT_EQ(out[0], 'q');
  s.clear();
  EXPECT_STREQ(s.c_str(), "");
}

TEST(string, copy_move_and_swap) {
  string_t a("hello");
  string_t b(a);
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_EQ(b, "hello");

  string_t moved(std::move(a));
  EXPECT_EQ(moved, "hello");
  EXPECT_EQ(a.length(), 0u);  // NOLINT: moved-from state is defined
  EXPECT_THROW(a.at(0), base::invalid_argument_exception_t);

  string_t c("x");
  c = std::move(moved);
  EXPECT_EQ(c, "hello");

  string_t& self = c;
  c = self;
  EXPECT_EQ(c, "hello");

  string_t d("other");
  c.swap(d);
  EXPECT_EQ(c, "other");
  EXPECT_EQ(d, "hello");

  c = "assigned";
  EXPECT_EQ(c, "assigned");
}

TEST(string, clear_keeps_the_buffer_and_wipe_zeroes_the_text) {
  string_t s("secret");
  const char* buffer = s.c_str();
  s.clear();
  EXPECT_EQ(s.c_str(), buffer);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_STREQ(s.c_str(), "");

  string_t key("password");
  buffer = key.c_str();
  key.wipe();
  EXPECT_EQ(key.length(), 0u);
  EXPECT_EQ(key.c_str(), buffer);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

TEST(string, at_bounds) {
  string_t s("hello");
  EXPECT_EQ(s.at(0), 'h');
  EXPECT_EQ(s.at(4), 'o');
  EXPECT_EQ(s.at(5), '\0');
  try {
    s.at(6);
    FAIL() << "no exception";
  } catch (const base::invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "The invalid value \"6\" was passed as parameter \"idx\".");
  }
  EXPECT_EQ(string_t("\xC3\xA4").at(0), static_cast<char>(0xC3));
}

TEST(string, export_narrow) {
  string_t s("hello");
  EXPECT_EQ(s.export_to(string_t::native, nullptr, 100), 6u);
  char out[8];
  EXPECT_EQ(s.export_to(string_t::utf8, out, 0), 6u);
  std::memset(out, 'x', sizeof(out));
  EXPECT_EQ(s.export_to(string_t::utf8, out, 4), 0u);
  EXPECT_STREQ(out, "hel");
  EXPECT_EQ(s.export_to(string_t::native, out, sizeof(out)), 0u);
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(s.export_to(string_t::native, out, 1), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(s.export_to(static_cast<string_t::encoding_t>(9), out, sizeof(out)), 0u);
}

TEST(string, copy_to_writes_no_terminator) {
  char out[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(string_t("abc").copy_to(out), 3u);
  EXPECT_EQ(std::string(out, 4), "abcx");
  EXPECT_EQ(string_t().copy_to(out), 0u);
  EXPECT_EQ(std::string(out, 4), "abcx");
}

TEST(string, equality_and_order) {
  const string_t with_nul(string_t::native, "a\0b", 3);
  EXPECT_TRUE(string_t("abc") == "abc");
  EXPECT_TRUE("abc" == string_t("abc"));
  EXPECT_FALSE(string_t("abc") == "abd");
  EXPECT_FALSE(string_t("abc") == "ab");
  // Lengths differ although the texts agree up to the NUL: not equal, and
  // != says so too.
  EXPECT_FALSE(with_nul == "a");
  EXPECT_TRUE(with_nul != "a");
  EXPECT_FALSE(string_t("x") != "x");
  EXPECT_TRUE(string_t("a") < string_t("b"));
  EXPECT_FALSE(string_t("b") < string_t("a"));
  EXPECT_TRUE(string_t("Z") < string_t("a"));
  EXPECT_TRUE(string_t::equals_text("abc", string_t("abc")));
  EXPECT_FALSE(string_t::equals_text("ab", string_t("abc")));
  EXPECT_FALSE(string_t::equals_text("a", with_nul));
  EXPECT_TRUE(string_t::equals_text(nullptr, string_t()));
}

TEST_F(string_locale, compare_modes) {
  struct case_t {
    const char* a;
    const char* b;
    int mode;
    int expected;
  };
  const case_t cases[] = {
      {"a", "B", 2, -1},    {"a", "B", 0, 1}, {"a", "B", 7, 1},  {"ABC", "abc", 2, 0},
      {"abc", "abc", 0, 0}, {"b", "a", 1, 1}, {"a", "b", 3, -1}, {"abc", "abd", -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(string_t(c.a).compare(string_t(c.b), c.mode), c.expected)
        << c.a << " " << c.b << " mode " << c.mode;
}

TEST(string, matches_wildcards) {
  struct case_t {
    const char* text;
    const char* pattern;
    bool expected;
  };
  const case_t cases[] = {
      {"abc", "a*c", true},
      {"abc", "*", true},
      {"abc", "a?c", true},
      {"abc", "abc*", true},
      {"abc", "abc", true},
      {"abc", "a*b", false},
      {"abc", "ab", false},
      {"abc", "abcd", false},
      {"", "", true},
      {"", "*", true},
      {"", "**", true},
      {"", "?", false},
      {"abc", "", false},
      {"abc", "?", false},
      {"abc", "???", true},
      {"abcbcd", "a*bcd", true},
      {"abcbce", "a*bcd", false},
      {"aXbXc", "*X*X*", true},
      {"mississippi", "m*iss*ppi", true},
      {"abc", "*c", true},
      {"abc", "*b", false},
      {"ABC", "abc", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(string_t(c.text).matches(c.pattern), c.expected)
        << "'" << c.text << "' ~ '" << c.pattern << "'";
  EXPECT_TRUE(string_t("abc").matches(string_t("a*")));
}

TEST(string, find_and_rfind) {
  struct case_t {
    const char* text;
    const char* needle;
    uint32_t start;
    uint32_t find;
    uint32_t rfind;
  };
  constexpr uint32_t none = string_t::npos;
  const case_t cases[] = {
      {"hello", "lo", 0, 3, 3}, {"hello", "lo", 4, none, none}, {"hello", "l", 0, 2, 3},
      {"hello", "l", 3, 3, 3},  {"hello", "x", 0, none, none},  {"hello", "", 0, 0, 5},
      {"hello", "", 2, 2, 5},   {"hello", "h", 5, none, none},  {"hello", "h", 99, none, none},
      {"aaaa", "aa", 0, 0, 2},  {"aaaa", "aa", 1, 1, 2},        {"abab", "ab", 1, 2, 2},
      {"", "", 0, none, none},
  };
  for (const auto& c : cases) {
    string_t s(c.text);
    EXPECT_EQ(s.find(c.needle, c.start), c.find) << c.text << " find " << c.needle;
    EXPECT_EQ(s.rfind(c.needle, c.start), c.rfind) << c.text << " rfind " << c.needle;
  }
  EXPECT_EQ(string_t("hello").find(string_t("ll")), 2u);
  EXPECT_EQ(string_t("hello").rfind(string_t("l")), 3u);
  EXPECT_EQ(none, 0xFFFFFFFFu);
}

TEST(string, substr) {
  struct case_t {
    uint32_t position;
    int64_t count;
    const char* expected;
  };
  const case_t cases[] = {
      {2, -1, "llo"}, {9, 3, ""}, {0, 5, "hello"}, {1, 3, "ell"},
      {3, 10, "lo"},  {5, 1, ""}, {0, 0, ""},      {0, -7, "hello"},
  };
  const string_t s("hello");
  for (const auto& c : cases) {
    string_t sub = s.substr(c.position, c.count);
    EXPECT_EQ(bytes(sub), c.expected) << c.position << "," << c.count;
    EXPECT_EQ(sub.c_str()[sub.length()], '\0');
  }
}

TEST(string, concatenation_and_append_joined) {
  EXPECT_EQ(string_t("ab") + string_t("cd"), "abcd");
  EXPECT_EQ(string_t("ab") + "cd", "abcd");
  EXPECT_EQ("ab" + string_t("cd"), "abcd");
  EXPECT_EQ(string_t() + "", "");
  // Embedded NULs are part of the text being joined.
  EXPECT_EQ(bytes(string_t(string_t::native, "a\0b", 3) + string_t(string_t::native, "\0c", 2)),
            std::string("a\0b\0c", 5));

  string_t s("ab");
  const char* before = s.c_str();
  s += string_t();
  s += "";
  EXPECT_EQ(s.c_str(), before);  // nothing appended, nothing reallocated
  s += s;
  EXPECT_EQ(s, "abab");

  struct case_t {
    const char* start;
    const char* piece;
    const char* separator;
    const char* expected;
  };
  const case_t cases[] = {
      {"", "b", ",", "b"},  {"a", "b", ",", "a,b"}, {"a", "b", "", "ab"},
      {"a", "", ",", "a,"}, {"", "", ",", ""},      {"a", "b", "::", "a::b"},
  };
  for (const auto& c : cases) {
    string_t t(c.start);
    t.append_joined(c.piece, c.separator);
    EXPECT_EQ(t, c.expected) << c.start << " + " << c.piece << " / " << c.separator;
  }

  string_t self("x");
  self.append_joined(self, self);
  EXPECT_EQ(self, "xxx");
}

TEST(string, replace_char_and_replace_char_with_string) {
  string_t s("a.b.c");
  EXPECT_EQ(s.replace_char('.', '/'), 5u);
  EXPECT_EQ(s, "a/b/c");

  struct case_t {
    const char* text;
    char c;
    const char* with;
    const char* expected;
  };
  const case_t cases[] = {
      {"a,b", ',', "::", "a::b"},  {",a", ',', "::", "::a"}, {"a,b", ',', "", "ab"},
      {"a,b", ',', nullptr, "ab"}, {",,", ',', "x", "xx"},   {"abc", ',', "::", "abc"},
      {"a,b,", ',', "-", "a-b-"},  {"", ',', "::", ""},
  };
  for (const auto& c : cases) {
    string_t t(c.text);
    EXPECT_EQ(t.replace_char_with_string(c.c, c.with), std::strlen(c.expected)) << c.text;
    EXPECT_EQ(t, c.expected) << c.text;
  }
}

TEST(string, escaped_and_unescaped) {
  struct case_t {
    std::string plain;
    std::string escaped;
  };
  const case_t round_trips[] = {
      {"\t\"", "\\t\\\""},
      {"a\nb\rc\\d", "a\\nb\\rc\\\\d"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : round_trips) {
    string_t plain(string_t::native, c.plain.data(), static_cast<int64_t>(c.plain.size()));
    EXPECT_EQ(bytes(plain.escaped()), c.escaped);
    EXPECT_EQ(bytes(plain.escaped().unescaped()), c.plain);
  }

  struct unescape_t {
    std::string in;
    std::string out;
  };
  const unescape_t cases[] = {
      {"\\u0041", "A"},
      {"\\u0041BC", "ABC"},
      {"\\u00zz", "\\u00zz"},
      {"\\q", "\\q"},
      {"abc\\u", std::string("abc\0", 4)},  // no digits left: one zero byte
      {"x\\u4", "x\x04"},
      {"\\u1234", "\x34"},  // the low 8 bits only
      {"a\\", "a\\"},
      {"\\\\u0041", "\\u0041"},
      {"\\u 0x1", "\x01"},  // read as strtoul reads base 16
      {"\\u-", "\\u-"},
  };
  for (const auto& c : cases) {
    string_t in(string_t::native, c.in.data(), static_cast<int64_t>(c.in.size()));
    EXPECT_EQ(bytes(in.unescaped()), c.out) << c.in;
  }
}

TEST_F(string_locale, wide_assign_and_export) {
  string_t s(string_t::wide, L"gr\u00fc\u00df", -1);
  EXPECT_EQ(bytes(s), "gr\xC3\xBC\xC3\x9F");

  // An explicit byte length with no wide NUL after it.
  auto* raw = new wchar_t[2]{L'o', L'k'};
  string_t bounded(string_t::wide, raw, 2 * sizeof(wchar_t));
  delete[] raw;
  EXPECT_EQ(bounded, "ok");

  const wchar_t with_nul[] = L"ab";
  EXPECT_EQ(string_t(string_t::wide, with_nul, sizeof(with_nul)), "ab");
  EXPECT_EQ(string_t(string_t::wide, with_nul, 5), "a");  // whole characters only
  EXPECT_EQ(string_t(string_t::wide, with_nul, 0), "");

  EXPECT_EQ(s.export_to(string_t::wide, nullptr, 0), 5u * sizeof(wchar_t));
  EXPECT_EQ(s.export_to(string_t::wide, nullptr, 3), 5u * sizeof(wchar_t));
  wchar_t out[8];
  std::wmemset(out, L'x', 8);
  EXPECT_EQ(s.export_to(string_t::wide, out, sizeof(out)), 0u);
  EXPECT_STREQ(out, L"gr\u00fc\u00df");
  std::wmemset(out, L'x', 8);
  EXPECT_EQ(s.export_to(string_t::wide, out, 3 * sizeof(wchar_t)), 0u);
  EXPECT_STREQ(out, L"gr");
  EXPECT_EQ(out[3], L'x');
}

TEST_F(string_locale, case_conversion_is_locale_aware) {
  struct case_t {
    const char* text;
    const char* lower;
    const char* upper;
  };
  const case_t cases[] = {
      {"Hello World", "hello world", "HELLO WORLD"},
      {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84RGER"},  // Ärger
      {"\xCE\xA3\xCE\xBF\xCF\x86", "\xCF\x83\xCE\xBF\xCF\x86", "\xCE\xA3\xCE\x9F\xCE\xA6"},
      {"123 -_", "123 -_", "123 -_"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    string_t lower(c.text);
    lower.to_lower();
    EXPECT_EQ(lower, c.lower) << c.text;
    string_t upper(c.text);
    upper.to_upper();
    EXPECT_EQ(upper, c.upper) << c.text;
  }
  // Bytes that are no UTF-8 are left alone.
  string_t broken(
      "A\xFF"
      "B");
  broken.to_lower();
  EXPECT_EQ(broken,
            "A\xFF"
            "B");
}

// A format the compiler does not see, as a translated text is: "%S" there
// is the narrow-text spelling the formatter must keep accepting.
const char* translated(const char* format) { return format; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
string_t format_empty() { return string_t::format(""); }
#pragma GCC diagnostic pop

TEST(string_format, percent_S_and_printf_conversions) {
  struct case_t {
    string_t result;
    const char* expected;
  };
  const string_t name("name");
  const case_t cases[] = {
      {string_t::format(translated("%S-%d"), "x", 5), "x-5"},
      {string_t::format("100%%S"), "100%S"},
      {string_t::format(translated("%s|%S"), "a", name.c_str()), "a|name"},
      {string_t::format(translated("[%5S][%-5S]"), "ab", "cd"), "[   ab][cd   ]"},
      {string_t::format(translated("[%-*S]"), 4, "ab"), "[ab  ]"},
      {string_t::format(translated("[%.2S]"), "abcdef"), "[ab]"},
      {string_t::format(translated("%2$S %1$S"), "one", "two"), "two one"},
      {string_t::format("%u %x %X %c %i %05.1f", 7u, 255u, 255u, 'q', -3, 2.25),
       "7 ff FF q -3 002.2"},
      {string_t::format("%zu %lld", size_t{9}, 10LL), "9 10"},
      {string_t::format("S %% S"), "S % S"},
      {format_empty(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected);
  EXPECT_EQ(string_t::format(nullptr), "");
}

TEST(string_format, long_results_come_out_whole) {
  for (size_t n :
       {size_t{1021}, size_t{1022}, size_t{1023}, size_t{1024}, size_t{5000}, size_t{70000}}) {
    std::string text(n, 'z');
    string_t s = string_t::format(translated("<%S>"), text.c_str());
    ASSERT_EQ(s.length(), n + 2) << n;
    EXPECT_EQ(bytes(s), "<" + text + ">");
  }
  // A long format is fine too.
  std::string long_format(3000, 'f');
  long_format += "%S";
  EXPECT_EQ(bytes(string_t::format(long_format.c_str(), "!")), std::string(3000, 'f') + "!");
}

TEST(string_format, results_beyond_the_largest_buffer_are_empty) {
  // The largest buffer holds 32 MiB, one byte of which the formatter may not use.
  EXPECT_EQ(string_t::format("%33554430s", "x").length(), 33554430u);
  EXPECT_EQ(string_t::format("%33554431s", "x"), "");
}

TEST_F(string_locale, format_wide) {
  EXPECT_EQ(string_t::format_wide(L"%S=%d", "\xC3\xBC", 5), "\xC3\xBC=5");
  EXPECT_EQ(string_t::format_wide(L"100%%S"), "100%S");
  EXPECT_EQ(string_t::format_wide(L"%ls", L"\u00df"), "\xC3\x9F");
  std::string text(3000, 'w');
  EXPECT_EQ(bytes(string_t::format_wide(L"%S.", text.c_str())), text + ".");
  EXPECT_EQ(string_t::format_wide(nullptr), "");
}

TEST(string_format, rewrite_percent_S_in_place) {
  struct case_t {
    const char* in;
    const char* out;
  };
  const case_t cases[] = {
      {"%S", "%s"},     {"%s", "%s"},         {"%%S", "%%S"}, {"%-10.3S", "%-10.3s"},
      {"%1$S", "%1$s"}, {"%lS", "%ls"},       {"%dS", "%dS"}, {"S%S%S", "S%s%s"},
      {"%-*S", "%-*s"}, {"%xS %S", "%xS %s"}, {"%", "%"},     {"", ""},
  };
  for (const auto& c : cases) {
    std::string buffer = c.in;
    string_t::rewrite_percent_S(buffer.data());
    EXPECT_EQ(buffer, c.out) << c.in;
  }
  std::wstring wide = L"%S %%S";
  string_t::rewrite_percent_S(wide.data());
  EXPECT_EQ(wide, L"%s %%S");
  string_t::rewrite_percent_S(static_cast<char*>(nullptr));
}

TEST(string, empty_string_constant) {
  const string_t& e = base::empty_string();
  EXPECT_TRUE(e.empty());
  EXPECT_EQ(&e, &base::empty_string());
  string_t copy = e;
  EXPECT_EQ(copy.at(0), '\0');
}

// force_utf8_locale reads the environment and changes the process locale;
// the fixture puts both back.
class force_utf8_locale : public string_locale {
 protected:
  void SetUp() override {
    string_locale::SetUp();
    const char* env = std::getenv("LC_ALL");
    had_env_ = env != nullptr;
    if (had_env_) saved_env_ = env;
  }
  void TearDown() override {
    if (had_env_)
      setenv("LC_ALL", saved_env_.c_str(), 1);
    else
      unsetenv("LC_ALL");
    string_locale::TearDown();
  }

 private:
  std::string saved_env_;
  bool had_env_ = false;
};

TEST_F(force_utf8_locale, switches_from_a_non_utf8_environment) {
  setenv("LC_ALL", "C", 1);
  ::testing::internal::CaptureStderr();
  base::force_utf8_locale();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "No UTF-8. Trying to change locale.\nLocale sucessfully changed.\n");
  // Now the wide conversions handle non-ASCII text.
  EXPECT_EQ(string_t(string_t::wide, L"\u00e9", -1), "\xC3\xA9");
}

TEST_F(force_utf8_locale, says_nothing_when_already_utf8) {
  setenv("LC_ALL", "C.UTF-8", 1);
  ::testing::internal::CaptureStderr();
  base::force_utf8_locale();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
