#pragma once
// A packet connection for tests: its actor brings a link up over any
// stream it is handed (after the stream is detached from the sender) and
// down again on request, answers replies of 0x16 and 0x07 through on_reply and
// passes everything else to the core.

#include <memory>

#include "fiber/scheduler.h"
#include "net/packet_registration.h"
#include "net/packet_stream.h"
#include "net/packets/relay_replies.h"
#include "relay/vconn/packet_conn.h"

namespace tqnet::test {

class test_conn_t : public packet_conn_t {
 public:
  class link_up_msg_t : public fiber::message_t<link_up_msg_t> {
   public:
    static constexpr const char msg_name[] = "link_up_msg_t";
    explicit link_up_msg_t(stream_ref_t s) : stream(std::move(s)) {}
    stream_ref_t stream;
  };
  class link_down_msg_t : public fiber::message_t<link_down_msg_t> {
   public:
    static constexpr const char msg_name[] = "link_down_msg_t";
    link_down_msg_t(const result_t& r, bool f) : result(r), final(f) {}
    result_t result;
    bool final;
  };

  explicit test_conn_t(vconn_routing_t* routing = nullptr) : packet_conn_t(routing) {}
  ~test_conn_t() override { join(); }

  void start() override {
    if (is_started()) return;
    adopt_fiber(fiber::spawn(fiber::current_scheduler(), [this] { run(); }));
  }
  bool send_blob(std::uint16_t first, std::uint16_t, const base::auto_blob_t& blob) override {
    return send_tagged_blob(first, blob);
  }

  // From the test fiber: `stream` must be owned by the calling fiber.
  void link_up(const stream_ref_t& stream) {
    stream->detach();
    fiber::post(actor_fiber(), fiber::msg_ref_t(new link_up_msg_t(stream)));
  }
  void link_down(const result_t& result, bool final) {
    fiber::post(actor_fiber(), fiber::msg_ref_t(new link_down_msg_t(result, final)));
  }

  int unhandled = 0;

 private:
  void run() {
    for (;;) {
      fiber::msg_ref_t msg = fiber::receive(true);
      if (!msg) break;
      if (auto* up = fiber::msg_cast<link_up_msg_t>(msg)) {
        up->stream->attach();
        stream_ = new packet_stream_t(framing_u16);
        stream_->set_base_stream(up->stream);
        stream_->start_reading(true);
        packet_channel_ref_t channel(new packet_channel_t(stream_.get(), true));
        register_network_packet_types(*channel);
        scope_ = std::make_unique<connection_scope_t>();
        scope_->begin(this, channel, false);
      } else if (auto* down = fiber::msg_cast<link_down_msg_t>(msg)) {
        end_link(down->result, down->final);
      } else if (auto reply = packet_from<packet_16_t>(msg)) {
        on_reply(reply);
      } else if (auto peer = packet_from<peer_info_reply_t>(msg)) {
        on_reply(peer);
      } else if (!handle_message(msg)) {
        ++unhandled;
      }
    }
    end_link(result_t::from_result_code(result_quit), true);
  }

  void end_link(const result_t& result, bool final) {
    if (!scope_) return;
    scope_->set_result(result);
    if (final) scope_->set_final();
    packet_channel_t* channel = this->channel();
    if (channel) channel->detach();
    scope_.reset();
    stream_.reset();
  }

  std::unique_ptr<connection_scope_t> scope_;
  packet_stream_ref_t stream_;
};

}  // namespace tqnet::test
