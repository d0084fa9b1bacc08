/*
 * Runs the X11 clipboard against a virtual X server. Two clipboards play two programs, and plain
 * Xlib clients stand in for others: one that pastes, one that offers only Latin-1 and one that
 * never answers. Effects cross between clients at no fixed moment, so the tests poll with a limit
 * instead of expecting them at once.
 */
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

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

// What a paste brought: `data` holds the bytes as Xlib lays them out, so format 32 items must be
// read through `longs`.
struct pasted_t {
  Atom type = None;
  int format = 0;
  std::string data;
};

// A plain client asking for a target, as desktop programs do on paste.
std::optional<pasted_t> paste(Display* d, const char* selection, const char* target) {
  // A new window for each paste keeps a late answer to an earlier request from being taken for
  // this one.
  const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(d, "PASTE", False);
  XConvertSelection(d, XInternAtom(d, selection, False), XInternAtom(d, target, False), property,
                    window, CurrentTime);
  XFlush(d);
  std::optional<pasted_t> pasted;
  // Gives the owner about five seconds, 500 waits of 10 ms, before the paste counts as failed.
  for (int i = 0; i < 500; ++i) {
    XEvent event;
    if (!XCheckTypedWindowEvent(d, window, SelectionNotify, &event)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // None is a refusal, or no owner at all; the result stays empty.
    if (event.xselection.property == None) break;
    pasted_t got;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* bytes = nullptr;
    // Asks for up to 4 MiB, as the length counts units of 4 bytes, and deletes the property once
    // it is read.
    XGetWindowProperty(d, window, property, 0, 1 << 20, True, AnyPropertyType, &got.type,
                       &got.format, &count, &after, &bytes);
    if (bytes != nullptr) {
      // Format 32 comes as longs.
      const std::size_t unit = got.format == 32 ? sizeof(long) : got.format / 8;
      // Three atoms in format 32 take 24 bytes where a long has 8, not 12.
      got.data = std::string(reinterpret_cast<char*>(bytes), count * unit);
      XFree(bytes);
      pasted = got;
    }
    break;
  }
  XDestroyWindow(d, window);
  return pasted;
}

std::optional<std::string> paste_utf8(Display* d, const char* selection) {
  std::optional<pasted_t> pasted = paste(d, selection, "UTF8_STRING");
  if (!pasted) return std::nullopt;
  return pasted->data;
}

// Copies instead of casting, since a string's bytes need not be aligned for a long.
std::vector<long> longs(const std::string& data) {
  std::vector<long> out(data.size() / sizeof(long));
  std::memcpy(out.data(), data.data(), out.size() * sizeof(long));
  return out;
}

// An owner of old that offers its text as STRING (Latin-1) and nothing
// else, answering on its own connection until it ends.
class latin1_owner_t {
 public:
  explicit latin1_owner_t(std::string text) : text_(std::move(text)) {
    window_ = XCreateSimpleWindow(client_.display(), client_.root(), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(client_.display(), XInternAtom(client_.display(), "CLIPBOARD", False),
                       window_, CurrentTime);
    // The server has made this window the owner before the constructor returns, so a read right
    // after it asks here.
    XSync(client_.display(), False);
    thread_ = std::thread([this] { serve(); });
  }
  ~latin1_owner_t() {
    // The thread must have ended before the members it uses, the connection among them, are
    // destroyed.
    stop_ = true;
    thread_.join();
  }

 private:
  void serve() {
    Display* d = client_.display();
    // Also ends by itself after 3000 rounds, about 15 seconds when idle.
    for (int round = 0; round < 3000 && !stop_; ++round) {
      XEvent event;
      if (!XCheckTypedWindowEvent(d, window_, SelectionRequest, &event)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      // Stays None for targets other than STRING, which tells the requestor at once that it is
      // refused and should not wait.
      reply.property = None;
      if (request.target == XA_STRING) {
        XChangeProperty(d, request.requestor, request.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
        reply.property = request.property;
      }
      // Sent after the property is written, because the requestor reads it as soon as this
      // arrives.
      XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
  }

  platform::test::x_client_t client_;
  std::string text_;
  Window window_ = None;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Gives each test its own server with two clipboards on it; where the server cannot run, the tests
// are skipped rather than failed.
class x11_clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    ours_ = platform::make_x11_clipboard();
    theirs_ = platform::make_x11_clipboard();
    ASSERT_TRUE(ours_ && theirs_);
  }

  // Declared first so that it is destroyed last, after both clipboards are gone.
  platform::test::xvfb_server_t server_{"640x480x24"};
  std::unique_ptr<platform::i_clipboard_t> ours_;
  std::unique_ptr<platform::i_clipboard_t> theirs_;
};

TEST_F(x11_clipboard, another_clients_text_is_read_and_counted) {
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  // Taken before the write; a count read afterwards might already include it, and the wait would
  // fail.
  const std::uint64_t before = ours_->change_count();
  ASSERT_TRUE(theirs_->write({"gr\xC3\xBC\xC3\x9F dich", {}, {}}));
  EXPECT_TRUE(count_moves(*ours_, before));
  EXPECT_EQ(ours_->read().text, "gr\xC3\xBC\xC3\x9F dich");
  // Our own write moves our count at once and is served to a plain client.
  const std::uint64_t mine = ours_->change_count();
  ASSERT_TRUE(ours_->write({"mine", {}, {}}));
  // No wait here: the writer's own count must have moved by the time `write` returns.
  EXPECT_EQ(ours_->change_count(), mine + 1);
  platform::test::x_client_t client;
  EXPECT_EQ(paste_utf8(client.display(), "CLIPBOARD"), "mine");
  EXPECT_EQ(theirs_->read().text, "mine");
  // The write's own XFixes note adds nothing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ours_->change_count(), mine + 1);
}

TEST_F(x11_clipboard, text_is_offered_as_latin1_with_the_time_it_was_taken) {
  platform::test::x_client_t client;
  Display* d = client.display();
  ASSERT_TRUE(ours_->write({"gr\xC3\xBC\xC3\x9F \xE2\x82\xAC!", {}, {}}));
  const std::optional<pasted_t> targets = paste(d, "CLIPBOARD", "TARGETS");
  ASSERT_TRUE(targets);
  const std::vector<long> offered = longs(targets->data);
  for (const char* name : {"TIMESTAMP", "STRING", "UTF8_STRING"}) {
    EXPECT_NE(
        std::find(offered.begin(), offered.end(), static_cast<long>(XInternAtom(d, name, False))),
        offered.end())
        << name;
  }
  const std::optional<pasted_t> latin1 = paste(d, "CLIPBOARD", "STRING");
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->type, XA_STRING);
  // Latin-1 has one byte each for the two German letters, FC and DF, but none for the euro sign,
  // which becomes "?".
  EXPECT_EQ(latin1->data, "gr\xFC\xDF ?!");
  const std::optional<pasted_t> stamp = paste(d, "CLIPBOARD", "TIMESTAMP");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->type, XA_INTEGER);
  ASSERT_EQ(longs(stamp->data).size(), 1u);
  // Zero would be CurrentTime, which names no moment.
  EXPECT_NE(longs(stamp->data)[0], 0);
  // A later take-over is a later time.
  ASSERT_TRUE(ours_->write({"again", {}, {}}));
  const std::optional<pasted_t> later = paste(d, "CLIPBOARD", "TIMESTAMP");
  ASSERT_TRUE(later);
  ASSERT_EQ(longs(later->data).size(), 1u);
  // Equal is allowed, since both writes can fall in the same millisecond.
  EXPECT_GE(longs(later->data)[0], longs(stamp->data)[0]);
}

TEST_F(x11_clipboard, an_owner_offering_only_latin1_is_read) {
  // This owner refuses every other target, so the text arrives only if the reader turns to STRING.
  // Byte E9 must come back as the UTF-8 pair C3 A9.
  latin1_owner_t owner("caf\xE9 cr\xE8me");
  EXPECT_EQ(ours_->read().text, "caf\xC3\xA9 cr\xC3\xA8me");
}

TEST_F(x11_clipboard, an_owner_that_never_answers_costs_one_wait_for_every_target) {
  // It takes the clipboard and leaves every request unanswered.
  platform::test::x_client_t hung;
  const Window window = XCreateSimpleWindow(hung.display(), hung.root(), 0, 0, 1, 1, 0, 0, 0);
  // The window owns the selection, but nothing reads this client's events, so requests stay
  // queued.
  XSetSelectionOwner(hung.display(), XInternAtom(hung.display(), "CLIPBOARD", False), window,
                     CurrentTime);
  XSync(hung.display(), False);
  // A second for each of three targets would take three; the limit of 1.8 tells one wait from two
  // and leaves room for a slow machine.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  // The file list, UTF-8 and Latin-1 targets share one second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
}

TEST_F(x11_clipboard, file_lists_and_large_texts_cross) {
  ASSERT_TRUE(theirs_->write({std::nullopt, {"/tmp/a b", "/home/u/\xC3\xA9.txt"}, {}}));
  EXPECT_EQ(ours_->read(),
            (clipboard_contents_t{std::nullopt, {"/tmp/a b", "/home/u/\xC3\xA9.txt"}, {}}));
  // Several times the largest piece: served in increments.
  std::string large(3u << 20, 'x');
  // Puts a changing letter at every 4096th byte, "a", "o", "c" and so on, so that pieces joined in
  // the wrong order show up; plain "x" would hide it.
  for (std::size_t i = 0; i < large.size(); i += 4096) large[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(theirs_->write({large, {}, {}}));
  EXPECT_EQ(ours_->read().text, large);
}

TEST_F(x11_clipboard, a_program_asking_for_an_offered_file_list_pastes_it_and_gets_none) {
  std::atomic<int> pasted{0};
  clipboard_contents_t offer;
  // The callback runs on the owner's thread, hence the atomic counter.
  offer.file_offer = std::make_shared<const std::function<void()>>([&] { pasted.fetch_add(1); });
  ASSERT_TRUE(theirs_->write(offer));
  // The other program sees a file list offered, empty; each ask is a paste.
  // The paste runs on the owner's thread once the answer went.
  const auto pastes_reach = [&](int n) {
    for (int i = 0; i < 1000 && pasted.load() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Compares for equality, so a paste counted twice by then fails as well.
    return pasted.load() == n;
  };
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  EXPECT_TRUE(pastes_reach(1));
  // The result does not matter here; asking again is what must count as a second paste.
  ours_->read();
  EXPECT_TRUE(pastes_reach(2));
  // The owner's own read offers nothing back and pastes nothing.
  const clipboard_contents_t own = theirs_->read();
  EXPECT_TRUE(own.files.empty());
  EXPECT_FALSE(own.text);
  EXPECT_EQ(pasted.load(), 2);
}

TEST_F(x11_clipboard, an_owner_that_leaves_empties_the_board) {
  ASSERT_TRUE(theirs_->write({"short-lived", {}, {}}));
  const std::uint64_t before = ours_->change_count();
  // Destroying the owner leaves the selection without one. Nothing is written, yet the count must
  // move so that a watcher notices.
  theirs_.reset();
  EXPECT_TRUE(count_moves(*ours_, before));
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
}

TEST_F(x11_clipboard, a_private_board_is_apart_from_the_clipboard) {
  auto board = platform::make_x11_clipboard("Korvane_PasteBoard");
  ASSERT_TRUE(board);
  ASSERT_TRUE(board->write({"private", {}, {}}));
  EXPECT_EQ(ours_->read(), clipboard_contents_t{});
  // A second clipboard of the same name reads the text while `ours_` saw nothing: the name decides
  // which board is shared.
  auto other = platform::make_x11_clipboard("Korvane_PasteBoard");
  EXPECT_EQ(other->read().text, "private");
}

}  // namespace
