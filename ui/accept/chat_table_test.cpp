/*
 * Checks how chat lines are grouped under one header and how the table caches its row heights.
 * Records are built by hand and go through chat_lines_of(), as in the accept window, or through
 * append_chat_line(), as in the session window.
 */
#include "ui/accept/chat_table.h"

#include <gtest/gtest.h>

#include <string>

namespace ui {
namespace {

// Flag 1 makes the peer "Bob", anything else "Me"; the tests use kind 0 for text and 9 for a
// status line.
std::unique_ptr<app::chat_message_t> record(std::int32_t kind, const char* time, std::int32_t flag,
                                            const char* text) {
  auto out = std::make_unique<app::chat_message_t>();
  out->kind = kind;
  out->time = time;
  out->flag = flag;
  out->text = text;
  out->sender = flag == 1 ? "Bob" : "Me";
  return out;
}

// "type:hidden" of every line.
std::vector<std::string> shape(const std::vector<chat_line_t>& lines) {
  std::vector<std::string> out;
  for (const chat_line_t& line : lines) {
    out.push_back(std::to_string(line.user_type) + (line.details_hidden ? "h" : ""));
  }
  return out;
}

TEST(chat_table, lines_of_one_side_and_minute_show_their_header_once) {
  std::vector<std::unique_ptr<app::chat_message_t>> records;
  records.push_back(record(0, "10:01", 1, "a"));
  records.push_back(record(0, "10:01", 1, "b"));
  records.push_back(record(0, "10:01", 0, "c"));  // the other side
  records.push_back(record(0, "10:01", 0, "d"));
  records.push_back(record(9, "10:01", 0, "started"));  // a status line
  records.push_back(record(0, "10:01", 0, "e"));        // restarts the run
  records.push_back(record(0, "10:02", 0, "f"));        // another minute
  EXPECT_EQ(shape(chat_lines_of(records)),
            (std::vector<std::string>{"1", "1h", "0", "0h", "2", "0", "0"}));

  // The same records appended one at a time must group the same way, so the two functions cannot
  // drift apart.
  std::vector<chat_line_t> session_lines;
  for (const auto& r : records) {
    chat_line_t line;
    line.user_type = r->kind != 0 ? chat_system : (r->flag == 1 ? chat_remote : chat_local);
    line.date = QString::fromUtf8(r->time.c_str());
    append_chat_line(session_lines, line);
  }
  EXPECT_EQ(shape(session_lines), shape(chat_lines_of(records)));
}

TEST(chat_table, heights_are_kept_per_message_and_forgotten_for_another_chat_or_width) {
  chat_table_t table(164);
  table.resize(300, 400);
  std::vector<std::unique_ptr<app::chat_message_t>> records;
  records.push_back(record(0, "10:01", 1, "short"));
  records.push_back(record(9, "10:01", 0, "status"));
  records.push_back(
      record(0, "10:01", 1, "a much longer line that has to wrap over several rows of the bubble"));
  table.set_lines(chat_lines_of(records), true);
  EXPECT_EQ(table.row_height(1), 20);
  EXPECT_GT(table.row_height(2), table.row_height(0));
  // set_lines() has already measured all three rows, so the calls above add no entries.
  EXPECT_EQ(table.cached_heights(), 3u);

  // A new line in front: the old messages keep their own heights.
  const int long_height = table.row_height(2);
  // The long message moves from row 2 to row 3, but its key is the record's address, so its height
  // is found again.
  records.insert(records.begin(), record(0, "09:00", 0, "first"));
  table.set_lines(chat_lines_of(records), false);
  EXPECT_EQ(table.row_height(3), long_height);

  std::vector<std::unique_ptr<app::chat_message_t>> other;
  other.push_back(record(0, "11:00", 0, "elsewhere"));
  table.set_lines(chat_lines_of(other), true);
  // Only the new chat's single line is left; the four earlier entries are gone.
  EXPECT_EQ(table.cached_heights(), 1u);

  table.set_lines(chat_lines_of(records), true);
  const int narrow_before = table.row_height(3);
  // The bubble shrinks from 164 to at most 80. A hidden widget gets its resize event only when
  // shown, hence show() before the height is read again.
  table.resize(120, 400);
  table.show();
  EXPECT_GT(table.row_height(3), narrow_before);
}

}  // namespace
}  // namespace ui
