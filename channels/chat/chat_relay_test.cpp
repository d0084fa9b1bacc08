// A chat between two clients of the loopback test relay: each side's chat
// sits on a session channel over its end of the relayed connection; a text
// each way reaches the other chat and both sides' chat logs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/files/temp_dir_test_util.h"
#include "base/threading/msg_loop.h"
#include "channels/chat/chat_channel.h"
#include "channels/chat/chat_test_util.h"
#include "config/store/text_layer.h"
#include "protocol/channel/channel_envelope_packet.h"
#include "protocol/channel/packet_channel.h"
#include "relay/socket/nyx_socket_clients_test_util.h"
#include "relay/vconn/send_buffer.h"
#include "testing/test_relay.h"

namespace app {
namespace {

// One end of a relayed connection as the link below a session channel: what
// the channel sends goes out through the send buffer; a received envelope
// reaches the channel when the owning fiber hands it over (`take`).
class relayed_link_t final : public i_packet_link_t {
 public:
  explicit relayed_link_t(const tqnet::nyx_socket_ref_t& socket)
      : socket_(socket), buffer_(new tqnet::send_buffer_t(socket.get(), true)) {
    buffer_->add_packet_type(channel_envelope_packet_t::header_word >> 8,
                             base::prot::make_packet_factory<channel_envelope_packet_t>(),
                             &tqnet::make_packet_msg<channel_envelope_packet_t>, false);
  }
  ~relayed_link_t() override { buffer_->detach(); }
  relayed_link_t(const relayed_link_t&) = delete;
  relayed_link_t& operator=(const relayed_link_t&) = delete;

  void send(const tqnet::packet_t& packet, std::uint8_t queue, std::uint32_t) override {
    buffer_->push_packet(packet, queue, 0);
    buffer_->drain();
  }
  packet_statistics_t statistics() const override { return {}; }
  void set_handler(const base::prot::packet_handler_slot_t& binder) override {
    handlers_.set_handler(binder);
  }
  void remove_handler(const base::prot::packet_handler_t& binder) override {
    handlers_.remove_handler(binder);
  }

  bool take(const fiber::msg_ref_t& msg) {
    auto envelope = tqnet::packet_from<channel_envelope_packet_t>(msg, buffer_.get());
    if (!envelope) return false;
    handlers_.dispatch(tqnet::packet_ref_t(envelope.get()));
    return true;
  }

 private:
  tqnet::nyx_socket_ref_t socket_;
  tqnet::send_buffer_ref_t buffer_;
  base::prot::packet_handler_table_t handlers_;
};

class peer_host_t : public i_chat_session_host_t {
 public:
  explicit peer_host_t(const user_identity_t& peer) : identity_(peer) {}
  user_identity_t remote_identity() override { return identity_; }
  std::uint64_t duration_us() override { return 0; }
  base::string_t first_vpn_address() override { return ""; }
  base::string_t second_vpn_address() override { return ""; }

 private:
  user_identity_t identity_;
};

user_identity_t identity(std::uint32_t id, const char* name) {
  user_identity_t made;
  made.client_id = id;
  made.display_name = name;
  return made;
}

// The chat log in `dir`.
class log_settings_t : public config::config_provider_t {
 public:
  explicit log_settings_t(const std::string& dir)
      : text_("tq.privacy.chat.path_cfg=2\ntq.privacy.chat.path=" + dir + "\n") {
    add_layer(config::config_location_defaults,
              std::make_unique<config::config_text_layer_t>(
                  text_.data(), static_cast<std::uint32_t>(text_.size())));
  }

 private:
  const std::string text_;
};

// One side: its log folder, the session channel over its link and the chat
// on it, talking to `peer`.
struct chat_side_t {
  chat_side_t(const std::string& log_dir, const tqnet::nyx_socket_ref_t& socket,
              const user_identity_t& peer)
      : settings(log_dir),
        link(socket),
        channel(&link, 1, false),
        sender(&channel, &channel),
        host(peer),
        chat(
            &texts, &loop, [] { return true; }, &settings, &sender) {
    chat.set_session(&host);
    sender.start(&chat);
  }
  ~chat_side_t() { sender.stop(); }

  log_settings_t settings;
  test::chat_texts_t texts;
  base::msg_loop_t loop;
  relayed_link_t link;
  packet_channel_t channel;
  chat_channel_t sender;
  peer_host_t host;
  chat_session_t chat;
};

// Hands received envelopes to their side until `done` (bounded).
template <class F>
bool pump_until(chat_side_t& a, chat_side_t& b, F done, std::uint32_t ms = 8000) {
  fiber::timer_t timer;
  timer.start(ms);
  while (!done()) {
    const fiber::msg_ref_t msg = fiber::receive(true);
    if (!msg || fiber::msg_match<fiber::timer_t::expired_t>(&timer, msg)) return done();
    if (!a.link.take(msg)) b.link.take(msg);
  }
  return true;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint32_t file_mode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(chat_relay, a_text_each_way_reaches_the_other_chat_and_both_logs) {
  std::signal(SIGPIPE, SIG_IGN);
  base::test::temp_dir_t dir;
  const std::string a_logs = dir / "a", b_logs = dir / "b";
  ASSERT_EQ(::mkdir(a_logs.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(b_logs.c_str(), 0700), 0);
  ::testing::test_relay_t relay({{"r1", "127.0.0.1", 0}});
  ASSERT_TRUE(relay.running());
  const std::string settings = tqnet::test::settings_of(relay);
  std::uint32_t a_id = 0, b_id = 0;
  tqnet::test::run_test([&](fiber::scheduler_t&) {
    tqnet::test::socket_client_t a_client(settings), b_client(settings);
    ASSERT_TRUE(
        tqnet::test::poll_until([&] { return a_client.registered() && b_client.registered(); }));
    a_id = a_client.id();
    b_id = b_client.id();
    tqnet::nyx_socket_ref_t listening = b_client.listening_socket();
    tqnet::test::connected_pair_t pair =
        tqnet::test::connect_pair(a_client, b_client, *listening, tqnet::net_address_t(b_id), 0);
    ASSERT_TRUE(pair.caller);
    EXPECT_EQ(pair.caller->route_kind(), tqnet::nyx_socket_t::route_relay);
    {
      chat_side_t a(a_logs, pair.caller, identity(b_id, "Bea"));
      chat_side_t b(b_logs, pair.callee, identity(a_id, "Al"));

      a.chat.send_message("hello Bea");
      ASSERT_TRUE(pump_until(a, b, [&] { return b.chat.messages().size() == 1; }));
      // A line break inside the text stays inside the one message.
      b.chat.send_message("hi Al\nhow are you");
      ASSERT_TRUE(pump_until(a, b, [&] { return a.chat.messages().size() == 2; }));

      EXPECT_STREQ(a.chat.log().transcript().c_str(), "Me: hello Bea\nBea: hi Al\nhow are you");
      EXPECT_STREQ(b.chat.log().transcript().c_str(), "Al: hello Bea\nMe: hi Al\nhow are you");
      EXPECT_EQ(b.chat.messages()[0]->flag, 1);
    }
    pair.caller->join_worker();
    pair.callee->join_worker();
    listening->join_worker();
  });

  // Each side logs under the other's client id, owner-only, one line a message.
  const std::string a_log = a_logs + "/" + std::to_string(b_id) + ".txt";
  const std::string b_log = b_logs + "/" + std::to_string(a_id) + ".txt";
  const std::string a_text = file_text(a_log), b_text = file_text(b_log);
  EXPECT_NE(a_text.find("\nMe: hello Bea\nBea: hi Al\\nhow are you\n"), std::string::npos)
      << a_text;
  EXPECT_NE(b_text.find("\nAl: hello Bea\nMe: hi Al\\nhow are you\n"), std::string::npos) << b_text;
  EXPECT_EQ(file_mode(a_log), 0600u);
  EXPECT_EQ(file_mode(b_log), 0600u);
}

}  // namespace
}  // namespace app
