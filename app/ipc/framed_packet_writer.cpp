#include "app/ipc/framed_packet_writer.h"

#include <vector>

#include "base/error/result_codes.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "net/framing/socket_exception.h"

namespace app {

framed_packet_writer_t::framed_packet_writer_t(tqnet::packet_endpoint_t* stream, bool attach)
    : logger_("framed_packet_writer"), stream_(stream) {
  if (!attach) return;
  fiber_ = fiber::current();
  if (fiber_ == nullptr) logger_.explode("a framed packet writer attached outside a fiber");
  fiber_->add_filter(this);
}

framed_packet_writer_t::~framed_packet_writer_t() {
  if (fiber_ != nullptr) fiber_->remove_filter(this);
}

result_t framed_packet_writer_t::send(const tqnet::packet_t& packet) {
  if (stream_->pending_bytes() > max_pending) {
    logger_.warning("packet 0x%02x held back: %u bytes wait unsent", packet.id(),
                    stream_->pending_bytes());
    return result_t::from_result_code(result_limit_exceeded);
  }
  buffer_.clear();
  {
    base::prot::data_writer_be_t writer(buffer_);
    registry_.write_packet(packet, writer);
  }
  try {
    stream_->write_framed_packet(buffer_.peek(buffer_.size()), buffer_.size());
  } catch (const tqnet::socket_exception_t& e) {
    logger_.error("packet 0x%02x not sent: %s", packet.id(), e.what());
    buffer_.clear();
    return result_t::from_result_code(result_limit_exceeded);
  }
  buffer_.clear();
  return result_t::from_result_code(result_success);
}

fiber::msg_ref_t framed_packet_writer_t::filter(const fiber::msg_ref_t& msg) {
  auto* data = tqnet::endpoint_event<tqnet::packet_endpoint_t::data_msg_t>(stream_, msg);
  if (data == nullptr) return msg;
  base::prot::data_reader_be_t reader(data->data);
  const packet_ref_t packet = registry_.read_packet(reader);
  if (!packet) return msg;
  const handler_t& handler = handlers_[packet->id() & 0xFF];
  if (!handler) {
    logger_.error("no handler for packet 0x%02x; dropped", packet->id());
    return fiber::msg_ref_t();
  }
  return handler(*this, packet);
}

void framed_packet_writer_t::drain() {
  fiber::fiber_t* self = fiber::current();
  if (self == nullptr) return;
  std::vector<fiber::msg_ref_t> kept;
  // Bounded by what is queued now: what the handlers post comes after.
  for (std::uint32_t n = self->message_count(); n != 0; --n) {
    fiber::msg_ref_t msg = self->pop_message(false);
    if (!msg) break;
    fiber::msg_ref_t out = filter(msg);
    if (out) kept.push_back(out);
  }
  for (const fiber::msg_ref_t& msg : kept) fiber::post(self, msg);
}

}  // namespace app
