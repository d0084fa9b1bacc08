#include "net/framing/packet_endpoint.h"

#include "base/wire/data_writer.h"
#include "fiber/fiber.h"
#include "net/framing/socket_exception.h"

namespace tqnet {

packet_endpoint_t::packet_endpoint_t(uint8_t mode) : logger_("packet_endpoint"), mode_(mode) {}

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
  if (length >= endpoint_payload_limit(mode_)) {
    throw socket_exception_t(
        base::string_t::format("Maximum packet size exceeded (m%i, %u).", int{mode_}, length));
  }
  prefix_.clear();
  {
    base::prot::data_writer_be_t writer(prefix_);
    write_frame_prefix(writer, mode_, length);
  }
  const uint32_t head = prefix_.size();
  // The frame must fit the 32-bit counts of the buffer and the transport.
  if (length > UINT32_MAX - head) {
    throw socket_exception_t(
        base::string_t::format("Maximum packet size exceeded (m%i, %u).", int{mode_}, length));
  }
  if (head + length == 0) return;
  const uint8_t* payload = static_cast<const uint8_t*>(bytes);
  if (!send_buffer_.empty()) {
    // Behind what waits.
    send_buffer_.append(prefix_.peek(0), head);
    send_buffer_.append(payload, length);
    flush();
    return;
  }
  const uint32_t done = write_frame(prefix_.peek(0), head, payload, length);
  if (done < head) {
    send_buffer_.append(prefix_.peek(0) + done, head - done);
    send_buffer_.append(payload, length);
  } else if (done - head < length) {
    send_buffer_.append(payload + (done - head), length - (done - head));
  }
}

uint32_t packet_endpoint_t::write_frame(const void* prefix, uint32_t prefix_length,
                                        const void* payload, uint32_t length) {
  send_buffer_.append(prefix, prefix_length);
  send_buffer_.append(payload, length);
  flush();
  return prefix_length + length;
}

void packet_endpoint_t::flush() {
  if (send_buffer_.size() == 0) return;
  const uint32_t accepted = write(send_buffer_.peek(0), send_buffer_.size());
  send_buffer_.consume(accepted < send_buffer_.size() ? accepted : send_buffer_.size());
}

void packet_endpoint_t::post_connected() { post(fiber::msg_ref_t(new connect_msg_t(this))); }

void packet_endpoint_t::post_closed(const result_t& result) {
  post(fiber::msg_ref_t(new close_msg_t(this, result)));
}

uint32_t packet_endpoint_t::owner_fiber_id() const { return owner() ? owner()->id() : 0; }

}  // namespace tqnet
