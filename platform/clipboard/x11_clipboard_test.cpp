#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clipboard/clipboard.h"
#include "platform/x11/x_client_test_util.h"
#include "platform/xvfb_test_util.h"

namespace {

using platform::clipboard_contents_t;

// Waits up to two seconds for the count to move past `seen`.
bool count_moves(platform::i_clipboard_t& clipboard, std::uint64_t seen) {
  for (int i = 0; i < 200; ++i) {
    if (clipboard.change_count() != seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A plain client asking for UTF8_STRING, as desktop programs do on paste.
std::optional<std::string> paste_utf8(Display* d, const char* selection) {
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(d, "PASTE", False);
  XConvertSelection(d, XInternAtom(d, selection, False), XInternAtom(d, "UTF8_STRING", False),
                    property, window, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  for (int i = 0; i < 200; ++i) {
    XEvent event;
    if (!XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (event.xselection.property == None) break;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                       &count, &after, &bytes);
    if (bytes != nullptr) {
      text = std::string(reinterpret_cast<char*>(bytes), count);
      XFree(bytes);
    }
    break;
  }
  XDestroyWindow(d, window);
  return text;
}

class x11_clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    ours_ = platform::make_x11_clipboard();
    theirs_ = platform::make_x11_clipboard();
    ASSERT_TRUE(ours_ && theirs_);
  }

  platform::test::xvfb_server_t server_{"640x480x24"};
  std::unique_ptr<platform::i_clipboard_t> ours_;
  std::unique_ptr<platform::i_clipboard_t> theirs_;
};

TEST_F(x11_clipboard, another_clients_text_is_read_and_counted) {
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  const std::uint64_t before = ours_->change_count();
  ASSERT_TRUE(theirs_->write({"gr\xC3\xBC\xC3\x9F dich", {}}));
  EXPECT_TRUE(count_moves(*ours_, before));
  EXPECT_EQ(ours_->read().text, "gr\xC3\xBC\xC3\x9F dich");
  // Our own write moves our count at once and is served to a plain client.
  const std::uint64_t mine = ours_->change_count();
  ASSERT_TRUE(ours_->write({"mine", {}}));
  EXPECT_EQ(ours_->change_count(), mine + 1);
  platform::test::x_client_t client;
  EXPECT_EQ(paste_utf8(client.display(), "CLIPBOARD"), "mine");
  EXPECT_EQ(theirs_->read().text, "mine");
  // The write's own XFixes note adds nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ours_->change_count(), mine + 1);
}

TEST_F(x11_clipboard, file_lists_and_large_texts_cross) {
  ASSERT_TRUE(theirs_->write({std::nullopt, {"/tmp/a b", "/home/u/\xC3\xA9.txt"}}));
  EXPECT_EQ(ours_->read(),
            (clipboard_contents_t{std::nullopt, {"/tmp/a b", "/home/u/\xC3\xA9.txt"}}));
  // Several times the largest piece: served in increments.
  std::string large(3u << 20, 'x');
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(theirs_->write({large, {}}));
  EXPECT_EQ(ours_->read().text, large);
}

TEST_F(x11_clipboard, an_owner_that_leaves_empties_the_board) {
  ASSERT_TRUE(theirs_->write({"short-lived", {}}));
  const std::uint64_t before = ours_->change_count();
  theirs_.reset();
  EXPECT_TRUE(count_moves(*ours_, before));
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
}

TEST_F(x11_clipboard, a_private_board_is_apart_from_the_clipboard) {
  auto board = platform::make_x11_clipboard("Korvane_PasteBoard");
  ASSERT_TRUE(board);
  ASSERT_TRUE(board->write({"private", {}}));
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  auto other = platform::make_x11_clipboard("Korvane_PasteBoard");
  EXPECT_EQ(other->read().text, "private");
}

}  // namespace
