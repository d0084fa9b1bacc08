#include "channels/chat/chat_channel.h"

namespace app {

chat_channel_t::chat_channel_t(i_packet_sink_t* out, i_packet_handler_host_t* in)
    : out_(out), in_(in) {}

chat_channel_t::~chat_channel_t() { stop(); }

void chat_channel_t::start(chat_session_t* chat) {
  if (chat_ != nullptr) return;
  chat_ = chat;
  in_->set_handler(text_handler_t(this, &chat_channel_t::on_text));
}

void chat_channel_t::stop() {
  if (chat_ == nullptr) return;
  in_->remove_handler(text_handler_t(this, &chat_channel_t::on_text));
  chat_ = nullptr;
}

void chat_channel_t::send(const base::string_t& text) {
  out_->send(session_packet_1b_t(text), chat_queue, default_channel);
}

void chat_channel_t::on_text(const base::auto_acquire_t<session_packet_1b_t>& packet) {
  // The chat posts to its own thread when needed.
  chat_->on_message_received(packet->text);
}

}  // namespace app
