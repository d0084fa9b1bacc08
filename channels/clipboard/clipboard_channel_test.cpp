#include "channels/clipboard/clipboard_channel.h"

#include <gtest/gtest.h>

#include "channels/audio/audio_test_util.h"
#include "channels/clipboard/clipboard_test_util.h"
#include "platform/clipboard/clipboard_test_util.h"

namespace app {
namespace {

using platform::clipboard_contents_t;
using platform::test::memory_clipboard_t;

// Keeps the texts and file operations a channel sends.
struct sent_t {
  explicit sent_t(i_packet_handler_host_t& link) {
    link.set_handler(
        base::prot::member_packet_handler_t<session_packet_11_b_t, sent_t>(this, &sent_t::on_text));
    link.set_handler(
        base::prot::member_packet_handler_t<session_packet_17_b_t, sent_t>(this, &sent_t::on_list));
  }
  void on_text(const base::auto_acquire_t<session_packet_11_b_t>& p) { texts.push_back(p); }
  void on_list(const base::auto_acquire_t<session_packet_17_b_t>& p) {
    lists.emplace_back(p->kind, p->transfer_id);
  }
  std::vector<base::auto_acquire_t<session_packet_11_b_t>> texts;
  std::vector<std::pair<int, std::uint64_t>> lists;
};

// One side: a channel that sends on `out` and hears `in`.
struct side_t {
  side_t(i_packet_link_t& out, i_packet_link_t& in)
      : monitor(general, false), channel(&out, &in, monitor, general, board, &files) {}
  memory_clipboard_t general;
  memory_clipboard_t board;
  test::clipboard_files_t files;
  clipboard_monitor_t monitor;
  clipboard_channel_t channel;
};

// A channel whose packets are kept and to which the test plays the peer.
struct channel_fixture_t : ::testing::Test {
  test::loopback_link_t out;
  test::loopback_link_t in;
  sent_t sent{out};
  side_t side{out, in};

  void peer_sends(const tqnet::packet_t& packet) { in.send(packet, 5, default_channel); }
  void peer_sends_text(const std::string& utf8) {
    const clipboard_text_t t = encode_clipboard_text(utf8);
    peer_sends(session_packet_11_b_t(static_cast<std::uint8_t>(t.format), t.size, t.data));
  }
};

TEST(clipboard_channel, a_copied_text_crosses_three_times_and_stops) {
  test::loopback_link_t a_to_b;
  test::loopback_link_t b_to_a;
  side_t a(a_to_b, b_to_a);
  side_t b(b_to_a, a_to_b);
  a.general.external_write({"copied", {}, {}});
  for (int round = 0; round < 5; ++round) {
    a.monitor.poll();
    b.monitor.poll();
  }
  // Only texts go over these links.
  EXPECT_EQ(a_to_b.taken().size(), 2u);
  EXPECT_EQ(b_to_a.taken().size(), 1u);
  for (side_t* s : {&a, &b}) {
    EXPECT_EQ(s->general.read().text, "copied");
    EXPECT_EQ(s->board.read().text, "copied");
    EXPECT_EQ(s->channel.pasteboard().last_text(), "copied");
  }
  EXPECT_EQ(b.general.writes, 1);
}

TEST_F(channel_fixture_t, received_texts_land_on_both_boards_once) {
  peer_sends_text("from the peer");
  EXPECT_EQ(side.general.read().text, "from the peer");
  EXPECT_EQ(side.board.read().text, "from the peer");
  peer_sends_text("from the peer");
  EXPECT_EQ(side.general.writes, 1);
  // Just the terminator, or less than announced, writes nothing.
  peer_sends(session_packet_11_b_t(4, 2, encode_clipboard_text("").data));
  clipboard_text_t t = encode_clipboard_text("abc");
  peer_sends(session_packet_11_b_t(4, t.size + 2, t.data));
  EXPECT_EQ(side.general.writes, 1);
  // Texts do not cross without bit 0.
  side.monitor.set_sync_mode(clipboard_sync_files);
  peer_sends_text("refused");
  EXPECT_EQ(side.general.read().text, "from the peer");
  side.general.external_write({"local", {}, {}});
  side.channel.on_text(encode_clipboard_text("local"));
  EXPECT_TRUE(sent.texts.empty());
}

TEST_F(channel_fixture_t, file_offers_follow_the_sync_mode) {
  // Files only: a local copy is not offered, the peer's offer is taken.
  side.monitor.set_sync_mode(clipboard_sync_files);
  side.channel.on_files({"/tmp/a"});
  EXPECT_TRUE(sent.lists.empty());
  peer_sends(session_packet_17_b_t(1, 7));
  EXPECT_EQ(side.files.take(), (std::vector<std::string>{"offer 7", "activate 7"}));
  EXPECT_TRUE(side.channel.offer_waiting(7));
  // A second offer with the same id keeps the first.
  peer_sends(session_packet_17_b_t(1, 7));
  EXPECT_TRUE(side.files.take().empty());
  // Text only: the peer's offer is refused.
  side.monitor.set_sync_mode(clipboard_sync_text);
  peer_sends(session_packet_17_b_t(1, 8));
  EXPECT_TRUE(side.files.take().empty());
  EXPECT_FALSE(side.channel.offer_waiting(8));
  // Both: local files are offered under a fresh id.
  side.monitor.set_sync_mode(clipboard_sync_text | clipboard_sync_files);
  side.channel.on_files({"/tmp/a", "/tmp/b"});
  ASSERT_EQ(sent.lists.size(), 1u);
  EXPECT_EQ(sent.lists[0].first, 1);
  EXPECT_EQ(sent.lists[0].second, side.files.source_ids.at(0));
}

TEST_F(channel_fixture_t, transfer_packets_reach_their_offer_or_source) {
  peer_sends(session_packet_17_b_t(1, 7));
  side.channel.on_files({"/tmp/a"});
  const std::uint64_t ours = side.files.source_ids.at(0);
  const std::string o = std::to_string(ours);
  side.files.take();
  peer_sends(
      session_packet_17_b_t(3, 7, base::auto_acquire_t<clip_file_list_t>(new clip_file_list_t)));
  EXPECT_FALSE(side.channel.offer_waiting(7));
  peer_sends(clipboard_file_entry_packet_t(ours, 2, 9));
  peer_sends(clipboard_file_entry_packet_t(12345, 2, 9));
  clipboard_file_data_packet_t data(0, 7, 4);
  data.number = 11;
  data.data.append("xyz", 3);
  peer_sends(data);
  clipboard_file_data_packet_t ack(2, ours, 9);
  ack.number = 5;
  peer_sends(ack);
  peer_sends(clipboard_file_data_packet_t(3, ours, 9));
  peer_sends(session_packet_17_b_t(2, ours));
  EXPECT_EQ(side.files.take(),
            (std::vector<std::string>{"list 7", "request " + o + " 2 9 4294967295", "data 7 4 11 3",
                                      "ack " + o + " 9 5", "cancel_request " + o + " 9",
                                      "list_requested " + o}));
  // A file the peer could not send ends its request; the offer stays for
  // the next paste.
  peer_sends(clipboard_file_data_packet_t(1, 7, 4));
  EXPECT_TRUE(side.channel.paste(7));
  EXPECT_FALSE(side.channel.paste(8));
  EXPECT_EQ(side.files.take(), (std::vector<std::string>{"end 7 4", "paste 7"}));
}

TEST_F(channel_fixture_t, a_program_asking_the_board_for_the_offered_files_pastes_them) {
  peer_sends(session_packet_17_b_t(1, 7));
  // The offer is on the desktop's board, without files of its own, so the
  // monitor offers nothing back.
  const clipboard_contents_t on_board = side.general.read();
  ASSERT_TRUE(on_board.file_offer);
  EXPECT_TRUE(on_board.files.empty());
  EXPECT_FALSE(on_board.text);
  side.monitor.poll();
  EXPECT_TRUE(sent.lists.empty());
  side.files.take();
  (*on_board.file_offer)();
  EXPECT_EQ(side.files.take(), (std::vector<std::string>{"paste 7"}));
  // A board that outlives its channel pastes nothing.
  std::shared_ptr<const std::function<void()>> kept;
  {
    test::loopback_link_t out2;
    test::loopback_link_t in2;
    side_t other(out2, in2);
    in2.send(session_packet_17_b_t(1, 9), 5, default_channel);
    kept = other.general.read().file_offer;
    ASSERT_TRUE(kept);
  }
  (*kept)();
}

TEST_F(channel_fixture_t, cancelling_and_the_bound_on_open_offers) {
  // An offer never pasted goes without a word to the peer (0x17 kind 2
  // would ask for its list).
  peer_sends(session_packet_17_b_t(1, 1));
  side.files.take();
  side.channel.cancel_file_transfer(1);
  EXPECT_TRUE(sent.lists.empty());
  EXPECT_EQ(side.files.take(), (std::vector<std::string>{"~offer 1"}));
  peer_sends(session_packet_17_b_t(1, 2));
  peer_sends(
      session_packet_17_b_t(3, 2, base::auto_acquire_t<clip_file_list_t>(new clip_file_list_t)));
  side.files.take();
  side.channel.cancel_file_transfer(2);
  EXPECT_EQ(side.files.take(), (std::vector<std::string>{"stop 2", "~offer 2"}));
  side.channel.cancel_file_transfer(99);
  // Past the bound the oldest offer goes: a long session keeps pasting.
  for (std::uint64_t id = 100; id < 100 + clipboard_channel_t::max_offers + 3; ++id) {
    peer_sends(session_packet_17_b_t(1, id));
  }
  EXPECT_FALSE(side.channel.offer_waiting(102));
  EXPECT_TRUE(side.channel.offer_waiting(103));
  EXPECT_TRUE(side.channel.offer_waiting(100 + clipboard_channel_t::max_offers + 2));
}

TEST(clipboard_channel, the_controlled_side_empties_the_boards_on_close) {
  test::loopback_link_t out;
  test::loopback_link_t in;
  memory_clipboard_t general;
  memory_clipboard_t board;
  clipboard_monitor_t monitor(general, false);
  {
    clipboard_channel_t channel(&out, &in, monitor, general, board, nullptr);
    channel.set_clear_on_close(true);
    board.external_write({"secret", {}, {}});
    general.external_write({"secret", {}, {}});
  }
  EXPECT_EQ(general.read().text, "");
  EXPECT_EQ(board.read().text, "");
  const int writes = general.writes;
  {
    clipboard_channel_t channel(&out, &in, monitor, general, board, nullptr);
    channel.set_clear_on_close(true);
  }
  EXPECT_EQ(general.writes, writes);
}

}  // namespace
}  // namespace app
