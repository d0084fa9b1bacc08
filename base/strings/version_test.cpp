/*
 * Checks the text form, the packed form and the order of versions on values built in place, then
 * the process-wide version. That last part depends on the order of its steps, because the stored
 * version cannot be reset.
 */
#include "base/strings/version.h"

#include <gtest/gtest.h>

namespace {

TEST(version, text_form_appends_the_suffix) {
  struct case_t {
    // A null suffix must print like an empty one, and the largest 32-bit major must not come out
    // negative.
    base::version_t version;
    const char* text;
  } cases[] = {
      {base::version_t(2, 3, 4, 0, nullptr, nullptr, nullptr, ""), "2.3.4"},
      {base::version_t(2, 3, 4, 0, nullptr, nullptr, nullptr, "-rc1"), "2.3.4-rc1"},
      {base::version_t(2, 3, 4, 0, nullptr, nullptr, nullptr, nullptr), "2.3.4"},
      {base::version_t(), "0.0.0"},
      {base::version_t(4294967295u, 0, 1, 0, nullptr, nullptr, nullptr, ""), "4294967295.0.1"},
  };
  for (const auto& c : cases) EXPECT_STREQ(c.version.to_string().c_str(), c.text);
}

TEST(version, packed_form_round_trips) {
  uint64_t packed = 9ull << 32 | 1ull << 16 | 2;
  base::version_t v(packed);
  EXPECT_EQ(v.major, 9u);
  EXPECT_EQ(v.minor, 1u);
  EXPECT_EQ(v.patch, 2u);
  // The packed form carries three numbers only; the other fields keep their defaults.
  EXPECT_EQ(v.build, 0u);
  EXPECT_EQ(v.revision, nullptr);
  EXPECT_STREQ(v.suffix, "");
  EXPECT_STREQ(v.to_string().c_str(), "9.1.2");
  EXPECT_EQ(v.packed(), packed);
  // Bits above 47 are not part of the version.
  EXPECT_EQ(base::version_t(0xFFFF000000000000ull | packed).packed(), packed);
}

TEST(version, compare_is_strictly_newer) {
  // Fills in the fields that the comparison ignores.
  auto v = [](uint32_t a, uint32_t b, uint32_t c) {
    return base::version_t(a, b, c, 0, nullptr, nullptr, nullptr, "");
  };
  // Equal versions are not newer, and 9.1.0 beats 9.0.12 because minor decides before patch is
  // looked at.
  struct case_t {
    base::version_t left, right;
    bool newer;
  } cases[] = {
      {v(9, 1, 0), v(9, 0, 12), true},
      {v(9, 0, 0), v(9, 0, 0), false},
      {v(9, 0, 12), v(9, 1, 0), false},
      {v(10, 0, 0), v(9, 65535, 65535), true},
      {v(9, 0, 1), v(9, 0, 0), true},
      // A minor beyond 16 bits must not outrank a higher major.
      {v(1, 70000, 0), v(2, 0, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.left.compare(c.right), c.newer)
        << c.left.to_string().c_str() << " vs " << c.right.to_string().c_str();
}

TEST(version, program_version_is_set_once_and_zero_does_not_count) {
  // The only test touching the process-wide version.
  EXPECT_TRUE(base::program_version().is_zero());
  // A zero version must not use up the one chance to set it.
  base::set_program_version(base::version_t());
  EXPECT_TRUE(base::program_version().is_zero());
  base::set_program_version(base::version_t(
      3, 2, 1, 20240101120000ull, "0123456789abcdef0123456789abcdef01234567", "main", "", "-beta"));
  // Higher than the stored 3.2.1 but ignored: the first non-zero version stays, not the newest.
  base::set_program_version(base::version_t(4, 0, 0, 0, nullptr, nullptr, nullptr, ""));
  const base::version_t& v = base::program_version();
  EXPECT_STREQ(v.to_string().c_str(), "3.2.1-beta");
  EXPECT_EQ(v.build, 20240101120000ull);
  EXPECT_STREQ(v.branch, "main");
  EXPECT_STREQ(v.revision, "0123456789abcdef0123456789abcdef01234567");
}

}  // namespace
