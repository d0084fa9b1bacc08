#include "base/wire/packet_handler_table.h"

namespace base::prot {

packet_handler_table_t::packet_handler_table_t() : logger_("packet_handlers") {}

packet_handler_table_t::~packet_handler_table_t() {
  for (uint32_t id = slot_count; id-- > 0;) slots_[id].reset();
}

void packet_handler_table_t::set_handler(const packet_handler_slot_t& handler) {
  const packet_handler_t* given = handler.get();
  if (given == nullptr) {
    logger_.error("no handler given");
    return;
  }
  const uint32_t id = given->packet_id();
  if (id >= slot_count) {
    logger_.error("no handler slot for packet id %u", id);
    return;
  }
  if (!slots_[id].empty()) {
    logger_.explode("a second handler for packet id 0x%02x", slots_[id].get()->packet_id());
  }
  slots_[id] = handler;
}

void packet_handler_table_t::remove_handler(const packet_handler_t& handler) {
  const uint32_t id = handler.packet_id();
  if (id >= slot_count) {
    logger_.error("cannot remove the handler of packet id %u", id);
    return;
  }
  slots_[id].reset();
}

void packet_handler_table_t::dispatch(const auto_acquire_t<tqnet::packet_t>& packet) {
  if (!packet) {
    logger_.error("no packet to dispatch");
    return;
  }
  packet_handler_t* handler = slots_[packet->id()].get();
  if (handler == nullptr) {
    logger_.error("no handler for packet id 0x%02x, dropped", packet->id());
    return;
  }
  handler->handle(packet);
}

}  // namespace base::prot
