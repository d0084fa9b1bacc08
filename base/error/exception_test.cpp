#include "base/error/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace base;

TEST(exception, messages_are_composed_at_construction) {
  struct case_t {
    std::function<void()> raise;
    const char* expected;
  };
  const std::vector<case_t> cases = {
      {[] { throw exception_t(); }, "An unknown error occurred."},
      {[] { throw exception_t("plain"); }, "plain"},
      {[] { throw invalid_argument_exception_t(); },
       "An invalid argument was passed to a function."},
      {[] { throw invalid_argument_exception_t("", 5); },
       "An invalid argument was passed to a function."},
      {[] { throw invalid_argument_exception_t("", "v"); },
       "An invalid argument was passed to a function."},
      {[] { throw invalid_argument_exception_t("other"); },
       "An invalid argument was passed as parameter \"other\"."},
      {[] { throw invalid_argument_exception_t("other", ""); },
       "An invalid argument was passed as parameter \"other\"."},
      {[] { throw invalid_argument_exception_t("index", 3); },
       "The invalid value \"3\" was passed as parameter \"index\"."},
      {[] { throw invalid_argument_exception_t("index", 0); },
       "The invalid value \"0\" was passed as parameter \"index\"."},
      {[] { throw invalid_argument_exception_t("idx", 4294967295u); },
       "The invalid value \"4294967295\" was passed as parameter \"idx\"."},
      {[] { throw invalid_argument_exception_t("mode", "fast"); },
       "The invalid value \"fast\" was passed as parameter \"mode\"."},
      {[] { throw invalid_state_exception_t(); },
       "The object state is invalid or doesn't permit the requested operation."},
      {[] { throw invalid_state_exception_t("Get first on empty container."); },
       "Get first on empty container."},
      {[] { throw out_of_memory_exception_t(); }, "The program ran out of memory."},
      {[] { throw construct_exception_t("Could not create image."); }, "Could not create image."},
      {[] { throw construct_exception_t("image", "Could not create image."); },
       "image: Could not create image."},
      {[] { throw file_io_exception_t("/tmp/x", io_file_not_found); },
       "File I/O error: /tmp/x (io_file_not_found)"},
      {[] { throw file_io_exception_t(io_access_denied); }, "File error: io_access_denied"},
      {[] { throw file_io_exception_t(static_cast<io_result_t>(99)); }, "File error: unknown"},
      {[] { throw unix_exception_t(13); }, "syscall failed (13)"},
      {[] { throw unix_exception_t(13, ""); }, "syscall failed (13)"},
      {[] { throw unix_exception_t(13, "open"); }, "open (13)"},
      {[] { throw unix_exception_t(-1, "read"); }, "read (-1)"},
      {[] { throw strconv_exception_t("12x", "uint16_t"); },
       "String conversion error: \"12x\" -> uint16_t"},
      {[] { throw http_parse_exception_t("bad status line"); }, "bad status line"},
      {[] { throw key_not_found_exception_t(-7); }, "Key '-7' is not found"},
      {[] { throw duplicate_key_exception_t("port"); }, "Duplicate key 'port' error"},
      {[] { throw bad_optional_access_t(); }, "optional_t does not contain a value"},
      {[] { throw prot::data_stream_exception_t(); }, "An unknown error occurred."},
      {[] { throw prot::data_stream_exception_t("overrun"); }, "overrun"},
      {[] { throw prot::invalid_revision_t(); }, "Invalid packet revision"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    try {
      cases[i].raise();
      ADD_FAILURE() << "case " << i << " threw nothing";
    } catch (const exception_t& e) {
      EXPECT_STREQ(e.what(), cases[i].expected) << "case " << i;
      EXPECT_EQ(e.message(), cases[i].expected) << "case " << i;
    }
  }
}

TEST(exception, a_percent_in_an_argument_is_taken_literally) {
  EXPECT_STREQ(file_io_exception_t("/tmp/100%S%d", io_file_busy).what(),
               "File I/O error: /tmp/100%S%d (io_file_busy)");
  EXPECT_STREQ(invalid_argument_exception_t("%s", "%n").what(),
               "The invalid value \"%n\" was passed as parameter \"%s\".");
}

TEST(exception, subclasses_are_caught_by_their_own_class_and_the_bases) {
  try {
    throw invalid_argument_exception_t("index", 7);
  } catch (const invalid_state_exception_t&) {
    FAIL() << "caught by an unrelated class";
  } catch (const invalid_argument_exception_t& e) {
    EXPECT_STREQ(e.what(), "The invalid value \"7\" was passed as parameter \"index\".");
  }
  EXPECT_THROW(throw prot::invalid_revision_t(), exception_t);
  EXPECT_THROW(throw prot::data_stream_exception_t(), std::exception);
  try {
    throw strconv_exception_t("x", "color_t");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "String conversion error: \"x\" -> color_t");
  }
}

TEST(exception, file_io_exception_carries_its_code) {
  file_io_exception_t with_path("/tmp/x", io_file_not_found);
  EXPECT_EQ(with_path.io_result(), io_file_not_found);
  EXPECT_EQ(with_path.io_result(), 3);
  EXPECT_EQ(file_io_exception_t(io_end_of_file).io_result(), io_end_of_file);
  file_io_exception_t copy = with_path;
  EXPECT_EQ(copy.io_result(), io_file_not_found);
  EXPECT_STREQ(copy.what(), with_path.what());
}

TEST(exception, copies_own_their_message) {
  const char* original_text;
  exception_t copy;
  {
    exception_t original("short-lived");
    original_text = original.what();
    copy = original;
  }
  EXPECT_NE(copy.what(), original_text);
  EXPECT_STREQ(copy.what(), "short-lived");
}

}  // namespace
