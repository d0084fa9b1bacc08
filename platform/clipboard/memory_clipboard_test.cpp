#include <gtest/gtest.h>

#include "platform/clipboard/clipboard.h"

namespace platform {
namespace {

TEST(memory_clipboard, reads_what_was_written_and_counts_each_write) {
  std::unique_ptr<i_clipboard_t> board = make_memory_clipboard();
  EXPECT_EQ(board->read(), clipboard_contents_t{});
  const std::uint64_t before = board->change_count();
  const clipboard_contents_t writes[] = {
      {std::string("text \xc3\xa4"), {}, {}},
      {std::nullopt, {"/tmp/a", "/tmp/b c"}, {}},
      {std::string("same"), {}, {}},
      {std::string("same"), {}, {}},
  };
  for (std::size_t i = 0; i < std::size(writes); ++i) {
    ASSERT_TRUE(board->write(writes[i]));
    EXPECT_EQ(board->read(), writes[i]) << i;
    // A write of the same text is still a copy the monitor must see.
    EXPECT_EQ(board->change_count(), before + i + 1) << i;
  }
  // Each board is its own.
  EXPECT_EQ(make_memory_clipboard()->read(), clipboard_contents_t{});
}

}  // namespace
}  // namespace platform
