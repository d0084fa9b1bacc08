/*
 * Checks logging from the bytes of a single line up to the end of the process. The layout tests
 * fill the fields by hand and compare the buffer with text built separately, with no log file
 * involved. The fixture tests send lines through a logger_t into a private file and read that file
 * back. Maximum level, role and log path are process-wide, so tests that change them rely on
 * TearDown, or on their own last line, to restore them. Death tests run the fatal call in a child
 * process and judge its exit and standard error.
 */
#include "base/logging/logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/logging/log_file.h"
#include "base/logging/log_line.h"
#include "base/logging/log_test_util.h"
#include "base/strings/string.h"
#include "base/threading/fiber_id.h"
#include "base/threading/thread_id.h"
#include "platform/thread_name.h"

namespace {

using base::test::log_fixture;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line end and also yields a last line that has none, so tests about the line
  // end must look at the raw text instead.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string pad(const std::string& text, std::size_t width) {
  // Pads on the left and returns longer text whole, as a printf width does: pad("gsvc", 10) is six
  // blanks and "gsvc".
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// ---- the line layout ----

base::log_line_fields_t sample_fields() {
  base::log_line_fields_t fields{};
  fields.level = base::log_info;
  fields.year = 2024;
  fields.month = 3;
  fields.day = 5;
  fields.hour = 7;
  fields.minute = 8;
  fields.second = 9;
  fields.millisecond = 12;
  fields.role = "lsvc";
  fields.thread_name = "main";
  fields.process_id = 4242;
  fields.thread_id = 123456;
  fields.fiber_id = 0;
  fields.logger_name = "net";
  fields.message = "hello";
  return fields;
}

TEST(log_line, layout_is_fixed_width_with_a_blank_fiber_column) {
  base::log_line_fields_t fields = sample_fields();
  char line[base::log_line_size];
  std::size_t length = base::format_log_line(line, fields);
  // level, date and time, role (10), thread (6), pid (6), tid (6), fiber (4), logger (32)
  const std::string expected = std::string("   info") + " 2024-03-05 07:08:09.012" + " " +
                               "      lsvc" + " " + "  main" + " " + "  4242" + " " + "123456" +
                               " " + "    " + " " + std::string(29, ' ') + "net" + " - hello\n";
  // Building the string from the returned length checks that length together with the bytes, here
  // 110 characters including the line end.
  EXPECT_EQ(std::string(line, length), expected);

  // An empty role must still fill its ten columns with blanks, and a fiber id of 17 is
  // right-aligned in the four that were blank for id 0, so the later columns stay in place.
  fields.level = base::log_warning;
  fields.fiber_id = 17;
  fields.thread_id = 9;
  fields.role = "";
  length = base::format_log_line(line, fields);
  EXPECT_EQ(std::string(line, length), std::string("warning") + " 2024-03-05 07:08:09.012" + " " +
                                           std::string(10, ' ') + " " + "  main" + " " + "  4242" +
                                           " " + "     9" + " " + "  17" + " " +
                                           std::string(29, ' ') + "net" + " - hello\n");
}

TEST(log_line, long_line_is_cut_without_its_line_end) {
  base::log_line_fields_t fields = sample_fields();
  // Logger names have no limit of their own, so a full message can overflow.
  std::string name(100, 'n');
  fields.logger_name = name.c_str();
  std::string message(1023, 'm');
  fields.message = message.c_str();
  char line[base::log_line_size];
  std::size_t length = base::format_log_line(line, fields);
  // The name is not cut to its 32 columns, so the whole line would need 69 + 100 + 3 + 1023 + 1 =
  // 1196 characters. The test overflows only while log_line_size is at most 1196.
  EXPECT_EQ(length, base::log_line_size - 1);
  EXPECT_NE(line[length - 1], '\n');
  EXPECT_EQ(line[length], '\0');
}

// The line is built by hand for speed; it must be what the layout's printf
// format gives, byte for byte, cut where that is cut.
TEST(log_line, same_bytes_as_the_printf_layout) {
  const std::string long_name(200, 'n');
  const std::string long_message(1100, 'm');
  struct case_t {
    std::uint32_t level;
    int year, millisecond;
    const char* role;
    const char* thread;
    std::uint32_t pid;
    std::uint64_t tid;
    std::uint32_t fiber;
    const char* logger;
    const char* message;
  };
  // The rows cover an ordinary line, values wider than their columns (which must widen, not cut),
  // empty texts with a message holding "%s %d" that must not be formatted again, and an unknown
  // level with a message too long for the buffer.
  const case_t cases[] = {
      {base::log_info, 2024, 12, "lsvc", "main", 4242, 123456, 0, "net", "hello"},
      {base::log_verbose, 12345, 999, "a-long-role-name", "threadname15ch", 4294967295u,
       18446744073709551615ull, 123456, "x", ""},
      {base::log_explode, 1, 0, "", "", 0, 0, 7, long_name.c_str(), "%s %d"},
      {99, 2026, 5, "r", "t", 1, 1, 1, "n", long_message.c_str()},
  };
  for (const case_t& c : cases) {
    base::log_line_fields_t fields = sample_fields();
    fields.level = c.level;
    fields.year = c.year;
    fields.millisecond = c.millisecond;
    fields.role = c.role;
    fields.thread_name = c.thread;
    fields.process_id = c.pid;
    fields.thread_id = c.tid;
    fields.fiber_id = c.fiber;
    fields.logger_name = c.logger;
    fields.message = c.message;
    // Fiber id 0 stands for no fiber and leaves the column blank, so the number is turned into
    // text first and the format takes it as a string.
    char fiber[16] = "";
    if (c.fiber != 0) std::snprintf(fiber, sizeof fiber, "%u", c.fiber);
    char expected[base::log_line_size];
    const int n =
        std::snprintf(expected, sizeof expected,
                      "%7s %04i-%02i-%02i %02i:%02i:%02i.%03i %10s %6s %6u %6llu %4s %32s - %s\n",
                      base::log_level_name(c.level), c.year, fields.month, fields.day, fields.hour,
                      fields.minute, fields.second, c.millisecond, c.role, c.thread, c.pid,
                      static_cast<unsigned long long>(c.tid), fiber, c.logger, c.message);
    // Must come before the cast below, where a negative result would turn into a huge length.
    ASSERT_GT(n, 0);
    // snprintf returns the length the uncut text would have, so the minimum gives what really
    // stands in the buffer.
    const std::size_t expected_length =
        std::min(static_cast<std::size_t>(n), base::log_line_size - 1);
    char line[base::log_line_size];
    const std::size_t length = base::format_log_line(line, fields);
    EXPECT_EQ(std::string(line, length), std::string(expected, expected_length)) << c.logger;
    // The string comparison stops at the length and would not notice an absent terminator.
    EXPECT_EQ(line[length], '\0');
  }
}

TEST(log_line, level_names) {
  struct {
    std::uint32_t level;
    const char* name;
  } const cases[] = {{0, "invalid"}, {1, "explode"}, {2, "auth"},     {3, "crash"},
                     {4, "error"},   {5, "warning"}, {6, "info"},     {7, "debug"},
                     {8, "intern"},  {9, "verbose"}, {10, "invalid"}, {12, "invalid"}};
  // Level 0 has to be caught before the table lookup, because 0 - 1 wraps round in unsigned
  // arithmetic; level 9 reads the last entry, index 8.
  for (const auto& c : cases) EXPECT_STREQ(base::log_level_name(c.level), c.name) << c.level;
}

TEST(log_line, main_thread_default_name_reads_main) {
  EXPECT_STREQ(base::log_thread_name(platform::default_main_thread_name()), "main");
  EXPECT_STREQ(base::log_thread_name("wrk3"), "wrk3");
  EXPECT_STREQ(base::log_thread_name(""), "");
}

// ---- loggers ----

int name_calls = 0;
const char* counted_name() {
  ++name_calls;
  return "from_function";
}

TEST(logger, name_sources_and_copies) {
  // The counter belongs to the process, so a repeated run of this test would otherwise start from
  // the old count.
  name_calls = 0;
  base::logger_t lazy(counted_name);
  EXPECT_EQ(name_calls, 0);
  EXPECT_STREQ(lazy.name(), "from_function");
  EXPECT_STREQ(lazy.name(), "from_function");
  EXPECT_EQ(name_calls, 1);

  // The source already has its name, so the copy gets a duplicate along with the function pointer.
  // Its name() finds the text present and does not call the function, which keeps the count at 1.
  base::logger_t copy(lazy);
  EXPECT_STREQ(copy.name(), "from_function");
  EXPECT_NE(copy.name(), lazy.name());  // duplicated, not shared
  EXPECT_EQ(name_calls, 1);

  base::string_t text("owned");
  base::logger_t owned(text);
  text = "changed";
  EXPECT_STREQ(owned.name(), "owned");

  const char* fixed_text = "fixed";
  base::logger_t fixed(fixed_text);
  // Compares addresses, not characters: a logger built from a plain pointer keeps that very
  // pointer.
  EXPECT_EQ(fixed.name(), fixed_text);
}

TEST(logger, copies_start_enabled_and_not_verbose) {
  base::logger_t source("src");
  source.set_enabled(false);
  source.set_verbose(true);
  base::logger_t copy(source);
  EXPECT_TRUE(copy.enabled());
  EXPECT_FALSE(copy.verbose_enabled());

  base::logger_t target("target");
  target.set_enabled(false);
  target.set_verbose(true);
  // Assignment swaps with a fresh copy of the source, so the target ends with the default flags,
  // neither its own nor the source's.
  target = source;
  EXPECT_STREQ(target.name(), "src");
  EXPECT_TRUE(target.enabled());
  EXPECT_FALSE(target.verbose_enabled());
}

TEST(logger, process_role_is_cut_to_fifteen_characters) {
  base::set_log_process_role("a_very_long_role_name");
  EXPECT_STREQ(base::log_process_role(), "a_very_long_rol");
  // A shorter role after a longer one shows that the new terminator hides the rest of the old
  // text.
  base::set_log_process_role("lsvc");
  EXPECT_STREQ(base::log_process_role(), "lsvc");
  // This test has no fixture whose TearDown would clear the role for later tests.
  base::set_log_process_role("");
}

// ---- what reaches the file ----

TEST_F(log_fixture, line_carries_time_role_thread_ids_and_message) {
  base::set_log_process_role("gsvc");
  std::uint64_t tid = 0;
  // The clock the lines are stamped from; time() may run on a coarser one
  // that lags it by a tick across a second boundary.
  auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  std::time_t before = now();
  // A thread of its own keeps the changed name and fiber id away from the test's main thread.
  std::thread writer([&] {
    base::set_thread_name("h4log");
    tid = base::current_thread_id();
    base::logger_t logger("component");
    // "%S" as translated formats carry it.
    const char* format = "value %d and %S";
    logger.info(format, 42, "text");
    fiber::set_current_id(314);
    logger.warning("in a fiber");
    fiber::set_current_id(0);
  });
  // The join must come before tid and the file are read: it makes the writer's assignment visible
  // here and ensures both lines are finished.
  writer.join();
  std::time_t after = now();

  auto lines = lines_of(contents());
  ASSERT_EQ(lines.size(), 2u);
  const std::string& line = lines[0];
  EXPECT_EQ(line.substr(0, 8), "   info ");
  // The date and time are UTC: parse them back and compare with the clock.
  std::tm parsed{};
  int millis = -1;
  ASSERT_EQ(
      std::sscanf(line.c_str() + 8, "%4d-%2d-%2d %2d:%2d:%2d.%3d", &parsed.tm_year, &parsed.tm_mon,
                  &parsed.tm_mday, &parsed.tm_hour, &parsed.tm_min, &parsed.tm_sec, &millis),
      7);
  // std::tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. timegm then
  // reads the fields as UTC, where mktime would apply the local time zone.
  parsed.tm_year -= 1900;
  parsed.tm_mon -= 1;
  std::time_t stamp = timegm(&parsed);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_GE(millis, 0);
  EXPECT_LE(millis, 999);

  const std::string tail = " " + pad("gsvc", 10) + " " + pad("h4log", 6) + " " +
                           pad(std::to_string(getpid()), 6) + " " + pad(std::to_string(tid), 6) +
                           " " + "    " + " " + pad("component", 32) + " - value 42 and text";
  // Offset 31 is the 8 characters of level and blank plus the 23 of date and time, so the tail
  // begins with the blank before the role.
  EXPECT_EQ(line.substr(31), tail);
  EXPECT_EQ(lines[1].substr(0, 8), "warning ");
  EXPECT_NE(lines[1].find(pad(std::to_string(tid), 6) + "  314 " + pad("component", 32) +
                          " - in a fiber"),
            std::string::npos)
      << lines[1];
}

TEST_F(log_fixture, levels_are_filtered_by_maximum_and_verbose_flag) {
  struct {
    const char* name;
    std::uint32_t max;
    bool verbose;
    void (*call)(base::logger_t&);
    bool written;
  } const cases[] = {
      {"debug at 6", 6, false, [](base::logger_t& l) { l.debug("m"); }, false},
      {"info at 6", 6, false, [](base::logger_t& l) { l.info("m"); }, true},
      {"error at 6", 6, false, [](base::logger_t& l) { l.error("m"); }, true},
      {"debug at 7", 7, false, [](base::logger_t& l) { l.debug("m"); }, true},
      {"info at 4", 4, false, [](base::logger_t& l) { l.info("m"); }, false},
      {"verbose unflagged", 9, false, [](base::logger_t& l) { l.verbose("m"); }, false},
      {"verbose flagged at 6", 6, true, [](base::logger_t& l) { l.verbose("m"); }, true},
      {"intern at 9", 9, true, [](base::logger_t& l) { l.intern("m"); }, false},
      {"log 8 at 8", 8, false, [](base::logger_t& l) { l.log(8, "m"); }, true},
      {"log 8 at 7", 7, false, [](base::logger_t& l) { l.log(8, "m"); }, false},
      {"log 12 at 12", 12, false, [](base::logger_t& l) { l.log(12, "m"); }, true},
      {"log 9 unflagged", 6, false, [](base::logger_t& l) { l.log(9, "m"); }, true},
  };
  // The file is emptied in every round, since a line left by an earlier case would make a dropped
  // one look written. "debug at 6" is dropped because 7 is above 6, while log(9) passes at maximum
  // 6 without the verbose flag, because log() exempts that level from the maximum and does not
  // look at the flag.
  for (const auto& c : cases) {
    base::test::write_file(path_, "");
    base::set_max_log_level(c.max);
    base::logger_t logger("lv");
    logger.set_verbose(c.verbose);
    c.call(logger);
    EXPECT_EQ(!contents().empty(), c.written) << c.name;
  }
  // A disabled logger writes nothing at any level.
  base::test::write_file(path_, "");
  // With the maximum at 9 and the verbose flag set, nothing but the enabled flag can hold these
  // lines back.
  base::set_max_log_level(9);
  base::logger_t quiet("quiet");
  quiet.set_enabled(false);
  quiet.set_verbose(true);
  quiet.error("m");
  quiet.verbose("m");
  quiet.log(6, "m");
  EXPECT_EQ(contents(), "");
}

TEST_F(log_fixture, level_names_in_lines) {
  base::set_max_log_level(12);
  base::logger_t logger("names");
  logger.log(8, "eight");
  logger.log(12, "twelve");
  auto lines = lines_of(contents());
  ASSERT_EQ(lines.size(), 2u);
  // Names are right-aligned in seven columns: "intern" gets one blank in front, "invalid" fills
  // them all.
  EXPECT_EQ(lines[0].substr(0, 8), " intern ");
  EXPECT_EQ(lines[1].substr(0, 8), "invalid ");
}

TEST_F(log_fixture, long_message_is_cut_to_1023_characters) {
  base::logger_t logger("long");
  std::string message(2000, 'z');
  logger.info("%s", message.c_str());
  auto lines = lines_of(contents());
  ASSERT_EQ(lines.size(), 1u);
  // The hyphens in the date have no blanks around them, so the first " - " is the separator and
  // the message starts three characters later.
  std::size_t start = lines[0].find(" - ") + 3;
  EXPECT_EQ(lines[0].substr(start), std::string(1023, 'z'));
  // The line itself fits its buffer and keeps its line end.
  EXPECT_EQ(contents().back(), '\n');
}

TEST_F(log_fixture, banner_is_a_row_of_asterisks) {
  base::logger_t logger("banner");
  logger.write_banner();
  std::string expected;
  // The banner carries no level, time or name: 18 pairs of blank and asterisk plus the line end
  // make 37 characters.
  for (int i = 0; i < 18; ++i) expected += " *";
  expected += "\n";
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(expected.size(), 37u);
}

TEST_F(log_fixture, unwritable_path_reports_on_stderr_and_goes_on) {
  // The directory "missing" is never created, so opening the file fails. error() must report that
  // and return, unlike explode().
  base::set_log_path(base::string_t((dir_ / "missing/x.trace").c_str()));
  base::logger_t logger("nowhere");
  testing::internal::CaptureStderr();
  logger.error("lost");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error opening logfile ("), std::string::npos) << err;
  EXPECT_NE(err.find("Logging error."), std::string::npos) << err;
}

// ---- explode ----

TEST_F(log_fixture, explode_writes_its_line_then_ends_the_process) {
  // The fast style forks at the death statement, so the child inherits this test's log path and
  // its line lands in the file the parent reads afterwards.
  GTEST_FLAG_SET(death_test_style, "fast");
  base::logger_t logger("fatal");
  EXPECT_DEATH(logger.explode("broken %d", 7), "");
  auto lines = lines_of(contents());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 8), "explode ");
  EXPECT_NE(lines[0].find(pad("fatal", 32) + " - broken 7"), std::string::npos);
}

TEST_F(log_fixture, explode_ends_the_process_even_without_a_log_file) {
  GTEST_FLAG_SET(death_test_style, "fast");
  base::set_log_path(base::string_t((dir_ / "missing/x.trace").c_str()));
  base::logger_t logger("fatal");
  EXPECT_DEATH(logger.explode("no file"), "Logging error");
  base::logger_t disabled("off");
  disabled.set_enabled(false);
  // A disabled logger skips the write and goes straight to abort(), so the empty pattern asks for
  // no particular text, just that the process dies.
  EXPECT_DEATH(disabled.explode("disabled"), "");
  EXPECT_DEATH(logger.log(1, "through log"), "");
  // No path at all: the reason still reaches standard error.
  base::set_log_path(base::string_t());
  // With no path set the message itself must appear on standard error, with its arguments filled
  // in, or the cause of the exit would be lost.
  EXPECT_DEATH(logger.explode("no path %d", 3), "explode fatal - no path 3");
}

TEST(logger_death, before_a_log_file_is_installed_only_explode_reaches_stderr) {
  // The child starts afresh and runs only this test, so it has no log file.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 2 tells a log file that is already installed apart from a real failure. The pattern
  // is anchored at both ends, so any output from the three logging calls before "end" fails the
  // test.
  EXPECT_EXIT(
      {
        if (base::installed_log_file() != nullptr) std::_Exit(2);
        base::logger_t logger("early");
        logger.error("dropped");
        logger.log(base::log_warning, "dropped too");
        logger.write_banner();
        std::fputs("end\n", stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^end\n$");
  // Without an installed file, explode() takes the standard error branch and then aborts; the
  // anchors demand that single line and nothing else.
  EXPECT_DEATH(
      {
        base::logger_t logger("early");
        logger.explode("why %d", 5);
      },
      "^explode early - why 5\n$");
}

TEST_F(log_fixture, without_a_path_lines_are_dropped_quietly) {
  // The fixture has installed a log file, so these calls do reach it. Having no path is a quiet
  // state, in contrast to a path that cannot be opened, which is reported.
  base::set_log_path(base::string_t());
  base::logger_t logger("unset");
  testing::internal::CaptureStderr();
  logger.error("nowhere");
  logger.write_banner();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
