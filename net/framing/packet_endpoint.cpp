/*
 * Turns payloads into prefixed frames for the transport, and the transport's bytes into messages
 * for the owner fiber. A frame is offered to write_frame() when the buffer is empty and the
 * transport supports it; what is not taken there waits in send_buffer_ for flush(). Input runs
 * from read() through the cutter, and a broken cutter ends it for good.
 */
#include "net/framing/packet_endpoint.h"

#include "base/wire/data_writer.h"
#include "fiber/fiber.h"
#include "net/framing/socket_exception.h"

namespace tqnet {

packet_endpoint_t::packet_endpoint_t(uint8_t mode, bool frame_writes)
    : logger_("packet_endpoint"), mode_(mode), frame_writes_(frame_writes) {}

packet_endpoint_t::~packet_endpoint_t() = default;

net_address_t packet_endpoint_t::local_address() const { return net_address_t(); }

net_address_t packet_endpoint_t::remote_address() const { return net_address_t(); }

void packet_endpoint_t::on_close() {}

base::string_t packet_endpoint_t::text() const { return base::string_t(); }

void packet_endpoint_t::set_framing_mode(uint8_t mode) {
  if (is_framing_mode(mode)) mode_ = mode;
}

void packet_endpoint_t::set_receiving(bool on) {
  receiving_ = on;
  if (on) process_input();
}

void packet_endpoint_t::process_input() {
  // A broken cutter keeps returning its error, so without this test every later call would post
  // another close message.
  if (cutter_.broken()) return;
  const frame_cutter_t::status_t status = cutter_.cut(
      [this](void* into, uint32_t n) { return read(into, n); },
      [this]() -> uint8_t { return receiving_ ? mode_ : uint8_t{framing_none}; },
      [this](base::auto_blob_t&& payload) {
        post(fiber::msg_ref_t(new data_msg_t(this, static_cast<base::auto_blob_t&&>(payload))));
      });
  if (status == frame_cutter_t::status_too_long) {
    logger_.error("%s: received frame longer than %u bytes", text().c_str(), cutter_.limit());
    receiving_ = false;
    on_close();
    post_closed(result_t::from_result_code(result_limit_exceeded));
  } else if (status == frame_cutter_t::status_bad_prefix) {
    logger_.error("%s: received length prefix beyond 32 bits", text().c_str());
    receiving_ = false;
    on_close();
    post_closed(result_t::from_result_code(result_protocol_error));
  }
}

void packet_endpoint_t::write_framed_packet(const void* bytes, uint32_t length) {
  // Tested before the prefix is staged, so a refused payload leaves no stray prefix in the send
  // buffer.
  if (length >= endpoint_payload_limit(mode_)) {
    throw socket_exception_t(
        base::string_t::format("Maximum packet size exceeded (m%i, %u).", int{mode_}, length));
  }
  const uint8_t* payload = static_cast<const uint8_t*>(bytes);
  // Has to be read before the prefix goes in, which makes the buffer non-empty. With older bytes
  // waiting, a direct write would overtake them.
  const bool direct = frame_writes_ && send_buffer_.empty();
  {
    base::prot::data_writer_be_t writer(send_buffer_);
    write_frame_prefix(writer, mode_, length);
  }
  const uint32_t head = send_buffer_.size();
  // Nothing waits: the transport may take the prefix (alone in the buffer)
  // and the payload where they are.
  if (direct && head + uint64_t{length} != 0 && length <= UINT32_MAX - head) {
    const uint32_t done = write_frame(send_buffer_.peek(0), head, payload, length);
    if (done != 0) {
      // done counts prefix bytes first. With a prefix of 2, a payload of 4 and done = 3, both
      // prefix bytes are consumed, one payload byte counts as taken and the last three are
      // appended below.
      send_buffer_.consume(done < head ? done : head);
      const uint32_t taken = done > head ? done - head : 0;
      if (taken >= length) return;
      payload += taken;
      length -= taken;
    }
  }
  send_buffer_.append(payload, length);
  flush();
}

uint32_t packet_endpoint_t::write_frame(const void*, uint32_t, const void*, uint32_t) { return 0; }

void packet_endpoint_t::flush() {
  if (send_buffer_.size() == 0) return;
  // Offers the buffer once and does not loop; what the transport leaves stays for the next flush.
  // The count is clamped so that consume() is not asked for more than there is.
  const uint32_t accepted = write(send_buffer_.peek(0), send_buffer_.size());
  send_buffer_.consume(accepted < send_buffer_.size() ? accepted : send_buffer_.size());
}

void packet_endpoint_t::post_connected() { post(fiber::msg_ref_t(new connect_msg_t(this))); }

void packet_endpoint_t::post_closed(const result_t& result) {
  post(fiber::msg_ref_t(new close_msg_t(this, result)));
}

// 0 also after detach() or after the owner fiber has ended.
uint32_t packet_endpoint_t::owner_fiber_id() const { return owner() ? owner()->id() : 0; }

}  // namespace tqnet
