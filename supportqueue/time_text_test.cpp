/*
 * Checks the text of request times at the edges of the relative ranges, across day and year
 * changes, and with translations that contain percent signs. A fixture pins the process to UTC so
 * that clock times are predictable, and a table of German texts stands behind the translation
 * interface. Tests may edit that table, since each test gets its own fixture object.
 */
#include "supportqueue/time_text.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <map>
#include <string>

namespace app {
namespace {

class texts_t : public i_ui_texts_t {
 public:
  base::string_t translate(const char* key) override {
    // A key that is not in the table comes back as its own text, so a wrong key shows up in a
    // failed comparison.
    const auto found = table.find(key);
    return found != table.end() ? base::string_t(found->second.c_str()) : base::string_t(key);
  }
  base::url_t link(const char*) override { return base::url_t(); }
  const base::string_t& language() const override { return language_; }

  std::map<std::string, std::string> table{
      {"tq.session_queue.time.hours_ago", "vor %d Std."},
      {"tq.session_queue.time.minutes_ago", "vor %d Min."},
      {"tq.session_queue.time.now", "jetzt"},
      {"tq.session_queue.time.in_minutes", "in %d Min."},
      {"tq.session_queue.time.in_hours", "in %d Std."},
      {"tq.session_queue.weekday.today", "Heute"},
      {"tq.session_queue.weekday.tomorrow", "Morgen"},
      {"tq.session_queue.weekday.yesterday", "Gestern"},
  };

 private:
  base::string_t language_{"de"};
};

// A fixed zone for the test's run, the old one back afterwards.
class time_text_test : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = ::getenv("TZ");
    had_zone_ = old != nullptr;
    // The value is copied at once, because the pointer from getenv may no longer hold the old zone
    // after the setenv below.
    if (had_zone_) old_zone_ = old;
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_zone_) {
      ::setenv("TZ", old_zone_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // Takes seconds and passes milliseconds on, so 1781524800 goes in as 1781524800000.
  std::string text(std::int64_t at_s, std::int64_t now_s, bool twelve = false,
                   const base::string_t* now_text = nullptr) {
    time_text_env_t env;
    env.now_s = now_s;
    env.twelve_hour = twelve;
    return format_request_time(static_cast<std::uint64_t>(at_s) * 1000, texts, now_text, env)
        .c_str();
  }

  texts_t texts;
  bool had_zone_ = false;
  std::string old_zone_;
};

// 2026-06-15 12:00:00 UTC, a Monday.
constexpr std::int64_t noon = 1781524800;

// The rows sit on both sides of the range limits. 89999 seconds is still 24 whole hours, while
// 90000 is 25 hours and falls through to the day word at 13:00.
TEST_F(time_text_test, relative_ranges) {
  const struct {
    std::int64_t d;
    const char* text;
  } rows[] = {
      {30, "jetzt"},
      {-10, "jetzt"},
      {50, "jetzt"},
      {51, "in 1 Min."},
      {3600, "in 60 Min."},
      {3601, "in 1 Std."},
      {89999, "in 24 Std."},
      {-11, "vor 1 Min."},
      {-3600, "vor 60 Min."},
      {-3601, "vor 1 Std."},
      {-21599, "vor 5 Std."},
      {-21600, "Heute, 06:00"},
      {90000, "Morgen, 13:00"},
  };
  for (const auto& row : rows) EXPECT_EQ(text(noon + row.d, noon), row.text) << row.d;
  EXPECT_EQ(text(0, noon), "");
  // The accept window's empty now-text.
  const base::string_t empty;
  EXPECT_EQ(text(noon + 30, noon, false, &empty), "");
}

TEST_F(time_text_test, day_words_and_clocks) {
  // Thirty hours before noon is 06:00 on the previous day, too far back for an hours text.
  EXPECT_EQ(text(noon - 30 * 3600, noon), "Gestern, 06:00");
  EXPECT_EQ(text(noon - 30 * 3600, noon, true), "Gestern, 06:00 AM");
  // Three days ahead has no day word, so the locale's date is used.
  EXPECT_EQ(text(noon + 3 * 86400, noon, true), "06/18/26, 12:00 PM");
  // 31 December seen on 1 January is no yesterday.
  const std::int64_t new_year = 1798761600;  // 2027-01-01 00:00:00
  EXPECT_EQ(text(new_year - 12 * 3600, new_year + 8 * 3600), "12/31/26, 12:00");
}

TEST_F(time_text_test, translations_are_texts_not_formats) {
  // The number goes in first; what the number's format leaves prints as it stands.
  texts.table["tq.session_queue.time.in_hours"] = "in %d Std. (100%%)";
  // Read as a format, "%Y" would print the year and "%n" a line break. Both must come out as
  // typed.
  texts.table["tq.session_queue.weekday.yesterday"] = "%Y-Gestern %n";
  texts.table["tq.session_queue.time.minutes_ago"] = "vor %s Min.";
  EXPECT_EQ(text(noon + 7200, noon), "in 2 Std. (100%)");
  EXPECT_EQ(text(noon - 30 * 3600, noon), "%Y-Gestern %n, 06:00");
  // A translation that does not take the number falls back to English.
  EXPECT_EQ(text(noon - 120, noon), "2 minutes ago");
}

// Relies on the process still being in the "C" locale, whose "%p" gives AM or PM.
TEST_F(time_text_test, the_c_locale_has_a_twelve_hour_clock) {
  EXPECT_TRUE(current_time_text_env().twelve_hour);
}

}  // namespace
}  // namespace app
