#include "base/i18n/translation_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using base::format_arg_t;
using base::string_t;

TEST(translation_format, argument_kinds) {
  enum small_t : uint8_t { small_value };
  enum class wide_enum_t : int64_t { value };
  static_assert(base::format_arg_of<int>() == format_arg_t::int32);
  static_assert(base::format_arg_of<unsigned char>() == format_arg_t::int32);
  static_assert(base::format_arg_of<bool>() == format_arg_t::int32);
  static_assert(base::format_arg_of<small_t>() == format_arg_t::int32);
  static_assert(base::format_arg_of<uint64_t>() == format_arg_t::int64);
  static_assert(base::format_arg_of<long long>() == format_arg_t::int64);
  static_assert(base::format_arg_of<wide_enum_t>() == format_arg_t::int64);
  static_assert(base::format_arg_of<float>() == format_arg_t::floating);
  static_assert(base::format_arg_of<long double>() == format_arg_t::long_floating);
  static_assert(base::format_arg_of<const char*>() == format_arg_t::text);
  static_assert(base::format_arg_of<char*>() == format_arg_t::text);
  static_assert(base::format_arg_of<const wchar_t*>() == format_arg_t::wide_text);
  static_assert(base::format_arg_of<const void*>() == format_arg_t::pointer);
  static_assert(base::format_arg_of<int*>() == format_arg_t::pointer);
  SUCCEED();
}

TEST(translation_format, matches) {
  using K = format_arg_t;
  struct case_t {
    const char* format;
    std::vector<K> args;
    bool matches;
  };
  const case_t cases[] = {
      {"plain text", {}, true},
      {"100%% sure", {}, true},
      {"%d of %d", {K::int32, K::int32}, true},
      {"%s has %u files", {K::text, K::int32}, true},
      {"%S", {K::text}, true},
      {"%-20s|%05.2f|%+x|% i|%#o|%'d",
       {K::text, K::floating, K::int32, K::int32, K::int32, K::int32},
       true},
      {"%hhu %hd %c", {K::int32, K::int32, K::int32}, true},
      {"%llu %lu %zu %jd %td %qd",
       {K::int64, K::int64, K::int64, K::int64, K::int64, K::int64},
       true},
      {"%f %lf %e %G %a", {K::floating, K::floating, K::floating, K::floating, K::floating}, true},
      {"%Lf", {K::long_floating}, true},
      {"%ls", {K::wide_text}, true},
      {"%p %p %p", {K::pointer, K::text, K::wide_text}, true},
      {"%*d", {K::int32, K::int32}, true},
      {"%.*s", {K::int32, K::text}, true},
      {"%2$s %1$d", {K::int32, K::text}, true},
      {"%1$s and %1$s", {K::text}, true},
      {"%2$*1$d", {K::int32, K::int32}, true},
      // Too few, too many, or the wrong kind.
      {"no conversion", {K::text}, false},
      {"%s %s", {K::text}, false},
      {"%s", {K::int32}, false},
      {"%d", {K::text}, false},
      {"%d", {K::int64}, false},
      {"%lld", {K::int32}, false},
      {"%f", {K::int32}, false},
      {"%Lf", {K::floating}, false},
      {"%s", {K::pointer}, false},
      {"%ls", {K::text}, false},
      {"%lS", {K::text}, false},
      {"%hs", {K::text}, false},
      {"%lc", {K::int32}, false},
      {"%Ld", {K::int64}, false},
      // Never accepted.
      {"%n", {K::pointer}, false},
      {"%d%n", {K::int32, K::pointer}, false},
      {"%m", {}, false},
      {"%y", {}, false},
      {"%5%", {}, false},
      {"trailing %", {}, false},
      {"%-", {}, false},
      {"%IS", {K::text}, false},
      {"%1025d", {K::int32}, false},
      {"%.99999999f", {K::floating}, false},
      // Positions: all or nothing, every argument named, within the count.
      {"%2$s %d", {K::int32, K::text}, false},
      {"%2$s", {K::int32, K::text}, false},
      {"%3$s %1$d %2$d", {K::int32, K::int32}, false},
      {"%1$s %1$d", {K::text}, false},
      {"%0$s", {K::text}, false},
  };
  for (const case_t& c : cases) {
    EXPECT_EQ(base::format_matches(c.format, c.args.data(), static_cast<uint32_t>(c.args.size())),
              c.matches)
        << c.format;
  }
  EXPECT_FALSE(base::format_matches(nullptr, nullptr, 0));
}

std::string str(const string_t& text) { return text.c_str(); }

TEST(translation_format, uses_the_translation_only_when_it_fits) {
  const char* untranslated = "%s has %d files";
  EXPECT_EQ(str(base::format_translation("%s hat %d Dateien", untranslated, "Ann", 3)),
            "Ann hat 3 Dateien");
  EXPECT_EQ(str(base::format_translation("%2$d Dateien bei %1$s", untranslated, "Ann", 3)),
            "3 Dateien bei Ann");
  // A translation that would read a text where a number lies, or one
  // argument too many, falls back to the program's own format.
  EXPECT_EQ(str(base::format_translation("%s hat %s Dateien", untranslated, "Ann", 3)),
            "Ann has 3 files");
  EXPECT_EQ(str(base::format_translation("%s %d %s", untranslated, "Ann", 3)), "Ann has 3 files");
  EXPECT_EQ(str(base::format_translation("%n", untranslated, "Ann", 3)), "Ann has 3 files");
  // A missing translation is the key, which takes no arguments.
  EXPECT_EQ(str(base::format_translation("tq.files.count", untranslated, "Ann", 3)),
            "Ann has 3 files");
  // When the program's own text does not fit either, it is shown as it is.
  EXPECT_EQ(str(base::format_translation("%s", "tq.files.count", 3)), "tq.files.count");
  EXPECT_EQ(str(base::format_translation("Fertig", "Done")), "Fertig");
  EXPECT_EQ(str(base::format_translation("100%% fertig", "Done")), "100% fertig");
  enum class count_t : uint16_t { seven = 7 };
  EXPECT_EQ(str(base::format_translation("%d Stück", "%d pieces", count_t::seven)), "7 Stück");
  uint64_t big = 1ull << 40;
  EXPECT_EQ(str(base::format_translation("%llu B", "%llu bytes", big)), "1099511627776 B");
  EXPECT_EQ(str(base::format_translation("%u B", "%llu bytes", big)), "1099511627776 bytes");
}

}  // namespace
