#include "app/forwarding/client_request_router.h"

#include <exception>

#include "base/memory/byte_buffer.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"
#include "fiber/scheduler.h"
#include "relay/link/main_relay_conn.h"

namespace app {

client_request_router_t::client_request_router_t(
    const base::auto_acquire_t<tqnet::main_relay_conn_t>& relay)
    : relay_(relay), logger_("client_requests") {}

client_request_router_t::client_request_router_t(i_client_request_sender_t* sender)
    : sender_(sender), logger_("client_requests") {}

client_request_router_t::~client_request_router_t() = default;

void client_request_router_t::claim(std::uint8_t id, const base::prot::packet_factory_t& factory,
                                    const fiber::fiber_ref_t& fiber) {
  registry_.remove_factory(id);
  registry_.add_factory(id, factory);
  fibers_[id] = fiber;
}

void client_request_router_t::release(std::uint8_t id) {
  registry_.remove_factory(id);
  fibers_[id].reset();
}

base::auto_blob_t client_request_router_t::payload_of(const tqnet::packet_t& packet) {
  base::byte_buffer_t bytes;
  base::prot::data_writer_le_t writer(bytes);
  base::prot::packet_registry_t().write_packet(packet, writer);
  return base::auto_blob_t(bytes.peek(bytes.size()), bytes.size());
}

result_t client_request_router_t::send_request(std::uint32_t client_id,
                                               const tqnet::packet_t& packet) {
  const base::auto_blob_t payload = payload_of(packet);
  const std::uint32_t packet_id = packet.id();
  logger_.debug("Forwarding packet 0x%02x to client %u", packet_id, client_id);
  if (sender_ != nullptr) return sender_->send_client_request(client_id, packet_id, payload);
  if (!relay_) return result_t::from_result_code(result_unknown);
  return relay_->send_client_notification(client_id, packet_id, payload);
}

void client_request_router_t::on_client_notification(const tqnet::packet_3a_t& notification) {
  // The relay fills in the sender; the payload names nobody.
  const std::uint32_t sender = notification.first;
  const base::auto_blob_t& payload = notification.blob;
  base::auto_acquire_t<tqnet::packet_t> packet;
  const std::int32_t id = base::prot::packet_registry_t::peek_id(payload.data(), payload.size());
  if (id >= 0 && static_cast<std::uint32_t>(id) == notification.second &&
      registry_.has_factory(static_cast<std::uint32_t>(id))) {
    try {
      base::prot::data_reader_le_t reader(payload);
      packet = registry_.read_packet(reader);
    } catch (const std::exception& e) {
      logger_.error("Packet 0x%02x of client %u does not read: %s", notification.second, sender,
                    e.what());
      return;
    }
  }
  if (!packet) {
    logger_.error("Packet 0x%02x of client %u dropped: not a packet this service reads",
                  notification.second, sender);
    return;
  }
  logger_.debug("Packet 0x%02x from client %u", notification.second, sender);
  fiber::fiber_ref_t target = fibers_[static_cast<std::uint8_t>(id)];
  if (!target) target = fiber::fiber_ref_t(fiber::current());
  if (!target) return;
  fiber::post(target.get(), fiber::msg_ref_t(new req_received_msg_t(sender, packet)));
}

}  // namespace app
