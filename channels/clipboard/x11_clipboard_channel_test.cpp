#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "channels/audio/audio_test_util.h"
#include "channels/clipboard/clipboard_channel.h"
#include "channels/clipboard/clipboard_test_util.h"
#include "platform/clipboard/clipboard.h"
#include "platform/xvfb_test_util.h"

namespace app {
namespace {

// Waits up to two seconds for the count to move past `seen`.
bool count_moves(platform::i_clipboard_t& clipboard, std::uint64_t seen) {
  for (int i = 0; i < 200; ++i) {
    if (clipboard.change_count() != seen) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct sent_texts_t {
  explicit sent_texts_t(i_packet_handler_host_t& link) {
    link.set_handler(base::prot::member_packet_handler_t<session_packet_11_b_t, sent_texts_t>(
        this, &sent_texts_t::on_text));
  }
  void on_text(const base::auto_acquire_t<session_packet_11_b_t>& p) { texts.push_back(p); }
  std::vector<base::auto_acquire_t<session_packet_11_b_t>> texts;
};

// One side of a session on the test's X server; `desktop` is another
// program using the same CLIPBOARD.
class x11_clipboard_channel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.running()) GTEST_SKIP() << server_.problem();
    general_ = platform::make_x11_clipboard();
    board_ = platform::make_x11_clipboard(private_pasteboard_name);
    desktop_ = platform::make_x11_clipboard();
    ASSERT_TRUE(general_ && board_ && desktop_);
    monitor_ = std::make_unique<clipboard_monitor_t>(*general_, false);
    monitor_->add_listener(&heard_);
    channel_ =
        std::make_unique<clipboard_channel_t>(&out_, &in_, *monitor_, *general_, *board_, nullptr);
  }
  void TearDown() override {
    channel_.reset();
    if (monitor_) monitor_->remove_listener(&heard_);
  }

  // The desktop program copies; the monitor looks once the change is in.
  void desktop_copies(const platform::clipboard_contents_t& contents) {
    const std::uint64_t seen = general_->change_count();
    ASSERT_TRUE(desktop_->write(contents));
    ASSERT_TRUE(count_moves(*general_, seen));
    monitor_->poll();
  }

  platform::test::xvfb_server_t server_{"640x480x24"};
  std::unique_ptr<platform::i_clipboard_t> general_;
  std::unique_ptr<platform::i_clipboard_t> board_;
  std::unique_ptr<platform::i_clipboard_t> desktop_;
  test::loopback_link_t out_;
  test::loopback_link_t in_;
  sent_texts_t sent_{out_};
  test::clipboard_listener_t heard_;
  std::unique_ptr<clipboard_monitor_t> monitor_;
  std::unique_ptr<clipboard_channel_t> channel_;
};

TEST_F(x11_clipboard_channel, a_desktop_copy_goes_to_the_peer_as_utf16) {
  desktop_copies({"abc", {}, {}});
  ASSERT_EQ(sent_.texts.size(), 1u);
  EXPECT_EQ(sent_.texts[0]->format, 4u);
  EXPECT_EQ(sent_.texts[0]->value, 8u);
  clipboard_text_t text{4, sent_.texts[0]->value, sent_.texts[0]->data, true};
  EXPECT_EQ(decode_clipboard_text(text), "abc");
  // A file list comes from text/uri-list, and no text with it.
  desktop_copies({std::nullopt, {"/tmp/one file", "/tmp/two"}, {}});
  ASSERT_EQ(heard_.files.size(), 1u);
  EXPECT_EQ(heard_.files[0], (std::vector<std::string>{"/tmp/one file", "/tmp/two"}));
  EXPECT_EQ(sent_.texts.size(), 1u);
}

TEST_F(x11_clipboard_channel, the_peers_text_is_pasted_by_other_programs_and_echoes_once) {
  const clipboard_text_t text = encode_clipboard_text("from the peer");
  in_.send(session_packet_11_b_t(4, text.size, text.data), 5, default_channel);
  EXPECT_EQ(desktop_->read().text, "from the peer");
  EXPECT_EQ(board_->read().text, "from the peer");
  // The write shows as a change: it goes back once, and the same text
  // coming again writes nothing.
  monitor_->poll();
  EXPECT_EQ(sent_.texts.size(), 1u);
  const std::uint64_t seen = general_->change_count();
  in_.send(session_packet_11_b_t(4, text.size, text.data), 5, default_channel);
  // Just the terminator writes nothing either.
  in_.send(session_packet_11_b_t(4, 2, encode_clipboard_text("").data), 5, default_channel);
  EXPECT_EQ(general_->change_count(), seen);
  monitor_->poll();
  EXPECT_EQ(sent_.texts.size(), 1u);
  EXPECT_EQ(desktop_->read().text, "from the peer");
}

}  // namespace
}  // namespace app
