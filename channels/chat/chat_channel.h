#pragma once
// A chat on a session's packet channel: received chat texts (0x1b) go to the
// chat, the chat's own texts go out as 0x1b.

#include "channels/chat/chat_session.h"
#include "protocol/channel/packet_link.h"
#include "protocol/peer/feature_packets.h"

namespace app {

class chat_channel_t final : public i_chat_sender_t {
 public:
  static constexpr std::uint8_t chat_queue = 5;

  // Neither is owned; `in` is usually the same channel as `out`.
  chat_channel_t(i_packet_sink_t* out, i_packet_handler_host_t* in);
  ~chat_channel_t() override;
  chat_channel_t(const chat_channel_t&) = delete;
  chat_channel_t& operator=(const chat_channel_t&) = delete;

  // Installs the handler; received texts reach `chat` until stop.
  void start(chat_session_t* chat);
  void stop();

  void send(const base::string_t& text) override;

 private:
  using text_handler_t = base::prot::member_packet_handler_t<session_packet_1b_t, chat_channel_t>;
  void on_text(const base::auto_acquire_t<session_packet_1b_t>& packet);

  i_packet_sink_t* out_;
  i_packet_handler_host_t* in_;
  chat_session_t* chat_ = nullptr;
};

}  // namespace app
