#include "base/wire/packet_registry.h"

#include "base/error/exception.h"
#include "base/wire/data_reader.h"
#include "base/wire/data_writer.h"

namespace base::prot {

packet_registry_t::packet_registry_t() : logger_("packet_registry") {}

packet_registry_t::~packet_registry_t() {
  for (uint32_t id = slot_count; id-- > 0;) {
    if (slots_[id].present) slots_[id].factory.reset();
  }
}

void packet_registry_t::add_factory(uint32_t id, const packet_factory_t& factory) {
  if (id >= slot_count) {
    logger_.error("no factory slot for packet id %u", id);
    return;
  }
  slot_t& slot = slots_[id];
  if (slot.present || !factory.is_valid()) return;
  slot.factory = factory;
  slot.present = true;
}

void packet_registry_t::remove_factory(uint32_t id) {
  if (id >= slot_count) {
    logger_.error("cannot remove the factory of packet id %u", id);
    return;
  }
  slots_[id].factory.reset();
  slots_[id].present = false;
}

auto_acquire_t<tqnet::packet_t> packet_registry_t::read_packet(data_reader_t& reader) {
  uint8_t id = 0;
  reader.read_u8(id);
  if (reader.failed()) return {};
  return create(reader, id);
}

auto_acquire_t<tqnet::packet_t> packet_registry_t::create(data_reader_t& reader, uint8_t id) {
  const slot_t& slot = slots_[id];
  if (!slot.present) {
    logger_.error("unknown packet id 0x%02x (%u bytes left)", id, reader.remaining());
    return {};
  }
  packet_factory_call_t call{&reader, nullptr};
  try {
    slot.factory.invoke(call);
  } catch (const invalid_revision_t& e) {
    logger_.error("%s: packet id 0x%02x, revision %u, expected %u", e.what(), id, e.read(),
                  e.expected());
    return {};
  }
  // Adopted at once, so that every path below frees a packet we do not keep.
  auto_acquire_t<tqnet::packet_t> packet(call.packet);
  if (reader.failed()) {
    logger_.error("packet id 0x%02x is truncated", id);
    return {};
  }
  if (!packet) logger_.error("the factory of packet id 0x%02x built nothing", id);
  return packet;
}

bool packet_registry_t::is_registered(data_reader_t& reader) {
  int32_t id = peek_id(reader);
  if (id < 0) {
    logger_.error("cannot peek a packet id (%d)", id);
    return false;
  }
  return slots_[id].present;
}

int32_t packet_registry_t::peek_id(data_reader_t& reader) const {
  // Only a byte that is there is read: a peek must not fail the reader for
  // good, nor throw from one with throw_on_error.
  if (reader.failed() || reader.remaining() == 0) return -1;
  const uint32_t position = reader.position();
  uint8_t id = 0;
  reader.read_u8(id);
  const bool failed = reader.failed();
  reader.seek(position);
  return failed ? -1 : id;
}

int32_t packet_registry_t::peek_id(const void* data, uint32_t length) {
  if (length == 0 || data == nullptr) return -1;
  return *static_cast<const uint8_t*>(data);
}

uint32_t packet_registry_t::write_packet(const tqnet::packet_t& packet,
                                         data_writer_t& writer) const {
  const uint32_t before = writer.size();
  writer.write_u8(packet.id());
  packet.write_fields(writer);
  return writer.size() - before;
}

}  // namespace base::prot
